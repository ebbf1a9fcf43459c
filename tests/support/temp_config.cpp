/*
 * Opens preference stores over the throw-away folder, waiting for the asynchronous open to finish,
 * and reads the stored file back as raw bytes.
 */
#include "support/temp_config.h"

#include "support/qt_wait.h"

#include <QFile>

std::unique_ptr<PreferencesStore> TempConfig::open() const { return open(vault()); }

std::unique_ptr<PreferencesStore> TempConfig::open(std::shared_ptr<SecretVault> vault) const {
  return test_support::await(PreferencesStore::open(path(), std::move(vault)));
}

// A file that cannot be opened reads as empty.
QByteArray TempConfig::fileText() const {
  QFile file(preferencesFile());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
