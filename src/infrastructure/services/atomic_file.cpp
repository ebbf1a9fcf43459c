#include "infrastructure/services/atomic_file.h"

#include <QSaveFile>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace atomic_file {

namespace {

// Past this many bytes written, a long file asks the disk to start on them, so the sync at the
// end waits for the last part only instead of the whole file.
constexpr qint64 kStartWritingEvery = 1 << 20;

}  // namespace

Writer::Writer(const QString& path) : file_(std::make_unique<QSaveFile>(path)) {}

// QSaveFile throws its temporary file away when it is destroyed without a commit.
Writer::~Writer() = default;

QString Writer::fail(const QString& reason) {
  failed_ = reason;
  file_->cancelWriting();
  return reason;
}

QString Writer::open() {
  // Unbuffered, so the count write() returns is what reached the file (see append()).
  if (!file_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return fail(file_->errorString());
  return {};
}

QString Writer::append(std::string_view bytes) {
  if (!failed_.isEmpty()) return failed_;
  if (!file_->isOpen()) return fail(QStringLiteral("the file is not open"));
  const qint64 size = static_cast<qint64>(bytes.size());
  // A full disk (or a file size limit) can take the first part of a write and refuse the rest;
  // Qt counts the part as a success and would commit a cut-short file over the good one.
  if (file_->write(bytes.data(), size) != size || file_->size() != written_ + size) {
    return fail(file_->error() != QFileDevice::NoError ? file_->errorString()
                                                       : QStringLiteral("the disk is full or the file may not grow"));
  }
  written_ += size;
#ifdef Q_OS_LINUX
  if (written_ - flushedTo_ >= kStartWritingEvery) {
    // Only a head start: errors surface at the sync in commit().
    ::sync_file_range(file_->handle(), flushedTo_, written_ - flushedTo_, SYNC_FILE_RANGE_WRITE);
    flushedTo_ = written_;
  }
#endif
  return {};
}

QString Writer::commit() {
  if (!failed_.isEmpty()) return failed_;
  if (!file_->isOpen()) return fail(QStringLiteral("the file is not open"));
  if (!file_->commit()) return fail(file_->errorString());
  return {};
}

QString write(const QString& path, std::string_view bytes) {
  Writer writer(path);
  QString error = writer.open();
  if (error.isEmpty()) error = writer.append(bytes);
  if (error.isEmpty()) error = writer.commit();
  return error;
}

}  // namespace atomic_file
