#include "infrastructure/services/atomic_file.h"

#include <QSaveFile>

namespace atomic_file {

QString write(const QString& path, std::string_view bytes) {
  QSaveFile file(path);
  // Unbuffered, so the count write() returns is what reached the file (see below).
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return file.errorString();
  const qint64 size = static_cast<qint64>(bytes.size());
  // A full disk (or a file size limit) can take the first part of a write and refuse the rest;
  // Qt counts the part as a success and would commit a cut-short file over the good one.
  if (file.write(bytes.data(), size) != size || file.size() != size) {
    const QString reason = file.error() != QFileDevice::NoError ? file.errorString()
                                                                : QStringLiteral("the disk is full or the file may not grow");
    file.cancelWriting();
    return reason;
  }
  if (!file.commit()) return file.errorString();
  return {};
}

}  // namespace atomic_file
