#include "support/temp_config.h"

#include "support/qt_wait.h"

#include <QFile>

std::unique_ptr<PreferencesStore> TempConfig::open() const {
  return test_support::await(PreferencesStore::open(path(), vault()));
}

QByteArray TempConfig::fileText() const {
  QFile file(preferencesFile());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
