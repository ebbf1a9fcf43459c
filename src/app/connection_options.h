#pragma once
// The options that say which marketplace to talk to and which configuration to use, shared by
// the desktop program and the command line so both read the same preferences and keyring items.

#include "app/startup_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <optional>

struct ConnectionOptions {
  QCommandLineOption marketUrl{QStringLiteral("market-url"),
                               QStringLiteral("Talk to the marketplace at URL (all services laid out under it). "
                                              "Also BRIMVALE_MARKET_URL."),
                               QStringLiteral("URL")};
  QCommandLineOption configDir{QStringLiteral("config-dir"), QStringLiteral("Keep the preferences in DIR. Also BRIMVALE_CONFIG_DIR."),
                               QStringLiteral("DIR")};
  QCommandLineOption caCert{QStringLiteral("ca-cert"),
                            QStringLiteral("Also trust the certificate authority in FILE (PEM), e.g. a local "
                                           "marketplace's own. Certificates are always verified."),
                            QStringLiteral("FILE")};

  QList<QCommandLineOption> all() const { return {marketUrl, configDir, caCert}; }

  // What is wrong with the marketplace address given by option or environment, or nothing.
  // `program` starts the message.
  std::optional<QString> marketUrlProblem(const QCommandLineParser& parser, const QString& program) const;

  // The configuration folder, its keychain service and the endpoints the options name, with the
  // extra certificate authority installed for every client built from now on. The application
  // name must be set first: the default folder is derived from it. Gives the message when the
  // certificate file holds no certificate.
  std::optional<QString> apply(const QCommandLineParser& parser, StartupOptions& options, const QString& program) const;
};
