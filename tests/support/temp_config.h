#pragma once
// A throw-away configuration folder with its own keychain service, so tests never share
// stored state or secrets.

#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/storage/secret_vault.h"

#include <QString>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>

class TempConfig {
 public:
  TempConfig() : service_(QStringLiteral("brimvale-test:") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}
  QString path() const { return dir_.path(); }
  QString service() const { return service_; }
  QString preferencesFile() const { return dir_.filePath(QString::fromLatin1(PreferencesStore::kFileName)); }
  std::shared_ptr<SecretVault> vault() const { return std::make_shared<SecretVault>(service_); }
  // Opens a store over this folder (a fresh process would do the same), with the real keyring
  // or the one given.
  std::unique_ptr<PreferencesStore> open() const;
  std::unique_ptr<PreferencesStore> open(std::shared_ptr<SecretVault> vault) const;
  QByteArray fileText() const;

 private:
  QTemporaryDir dir_;
  QString service_;
};
