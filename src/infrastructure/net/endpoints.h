#pragma once
// The six bases every request and browser link is built from. Production values by default;
// one local marketplace URL (command line or environment) can replace them all at start.

#include <QString>

struct Endpoints {
  QString marketWebBase;    // web API and account pages
  QString accountApiBase;   // ends in "/api/v1"
  QString marketApiBase;    // ends in "/v1"
  QString hiveApiBase;      // ends in "/api/v2"
  QString hiveConsoleBase;  // worker pages
  QString hiveIdBase;       // HiveOS account pages

  // The account pages the settings link to.
  QString apiKeysPage() const { return marketWebBase + QStringLiteral("/account#keys"); }
  QString hiveSessionsPage() const { return hiveIdBase + QStringLiteral("/auth/realms/id/account/sessions"); }

  static Endpoints production();
  // All six laid out under one local marketplace, as the demo marketplace serves them.
  static Endpoints forMarketUrl(const QString& url);

  // The bases in use by this process.
  static const Endpoints& current();
  static void setCurrent(const Endpoints& endpoints);
};
