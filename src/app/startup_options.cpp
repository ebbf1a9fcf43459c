/*
 * Compares folders as absolute paths; with another default folder, /tmp/a gives the service name
 * brimvale:/tmp/a.
 */
#include "app/startup_options.h"

#include <QDir>
#include <QFileInfo>

QString keychainServiceFor(const QString& configDir, const QString& defaultConfigDir) {
  const QString dir = QFileInfo(configDir).absoluteFilePath();
  if (dir == QFileInfo(defaultConfigDir).absoluteFilePath()) return QStringLiteral("brimvale");
  return QStringLiteral("brimvale:") + QDir::cleanPath(dir);
}
