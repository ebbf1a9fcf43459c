#include "infrastructure/storage/atomic_file.h"

#include "infrastructure/storage/private_files.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace atomic_file {

namespace {

// Past this many bytes written, a long file asks the disk to start on them, so the sync at the
// end waits for the last part only instead of the whole file.
constexpr qint64 kStartWritingEvery = 1 << 20;

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

Writer::Writer(const QString& path, Access access) : path_(path), access_(access) {}

// QSaveFile throws its temporary file away when it is destroyed without a commit; ours goes here.
Writer::~Writer() { dropTemporary(); }

void Writer::dropTemporary() {
  if (access_ != Access::OwnerOnly) return;
  // An unnamed file goes with its last descriptor; a named one is removed.
  if (file_) file_->close();
  if (!temporary_.isEmpty()) ::unlink(QFile::encodeName(temporary_).constData());
  temporary_.clear();
}

QString Writer::fail(const QString& reason) {
  failed_ = reason;
  if (auto* save = dynamic_cast<QSaveFile*>(file_.get())) save->cancelWriting();
  dropTemporary();
  return reason;
}

QString Writer::open() {
  if (access_ == Access::OwnerOnly) return openOwnerOnly();
  auto file = std::make_unique<QSaveFile>(path_);
  // Unbuffered, so the count write() returns is what reached the file (see append()).
  const bool opened = file->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  const QString error = file->errorString();
  file_ = std::move(file);
  return opened ? QString() : fail(error);
}

// QSaveFile cannot be told the mode of its temporary file: a new file gets what the umask lets
// through, and it is written before any later chmod. Here the file is 0600 before its first
// byte: made without a name (O_TMPFILE, as QSaveFile does, so a write stopped by a kill leaves
// nothing behind), or where the file system cannot, exclusively under a name no one can guess.
QString Writer::openOwnerOnly() {
  // A link is written through, as QSaveFile does: the target changes, the link stays.
  QFileInfo target(path_);
  for (int depth = 0; depth < 40 && target.isSymLink(); ++depth) target.setFile(target.symLinkTarget());
  target_ = target.filePath();
  int fd = -1;
#ifdef O_TMPFILE
  // Giving it a name at commit goes through /proc.
  if (::access("/proc/self/fd", X_OK) == 0) {
    fd = ::open(QFile::encodeName(target.path()).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, private_files::kFileMode);
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(reason(errno));
  }
#endif
  if (fd < 0) {
    QByteArray name = QFile::encodeName(target_) + ".XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return fail(reason(errno));
    temporary_ = QFile::decodeName(name);
  }
  // Both ask for 0600 less the umask; an odd umask may have taken the owner's own bits.
  auto file = std::make_unique<QFile>();
  if (::fchmod(fd, private_files::kFileMode) != 0 ||
      !file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    const QString error = reason(errno);
    ::close(fd);
    return fail(error);
  }
  file_ = std::move(file);
  return {};
}

// Gives the unnamed file a name beside the target, one no file has; the name, or the reason.
QString Writer::nameUnnamedFile() {
  const QByteArray proc = "/proc/self/fd/" + QByteArray::number(file_->handle());
  for (int attempt = 0; attempt < 100; ++attempt) {
    QByteArray name = QFile::encodeName(target_) + '.';
    for (int i = 0; i < 6; ++i) {
      static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
      name += kChars[QRandomGenerator::global()->bounded(int(sizeof kChars) - 1)];
    }
    // Never over an existing file, and a link planted under the name is not followed.
    if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
      temporary_ = QFile::decodeName(name);
      return {};
    }
    if (errno != EEXIST) return reason(errno);
  }
  return QStringLiteral("no free name for the temporary file");
}

QString Writer::append(std::string_view bytes) {
  if (!failed_.isEmpty()) return failed_;
  if (!file_ || !file_->isOpen()) return fail(QStringLiteral("the file is not open"));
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
  if (!file_ || !file_->isOpen()) return fail(QStringLiteral("the file is not open"));
  if (access_ == Access::OwnerOnly) return commitOwnerOnly();
  auto* save = static_cast<QSaveFile*>(file_.get());
  if (!save->commit()) return fail(save->errorString());
  return {};
}

// What QSaveFile::commit does: every byte on the disk, then the new file takes the name at once.
QString Writer::commitOwnerOnly() {
  if (::fsync(file_->handle()) != 0) return fail(reason(errno));
  if (temporary_.isEmpty()) {
    if (const QString error = nameUnnamedFile(); !error.isEmpty()) return fail(error);
  }
  file_->close();
  if (file_->error() != QFileDevice::NoError) return fail(file_->errorString());
  if (::rename(QFile::encodeName(temporary_).constData(), QFile::encodeName(target_).constData()) != 0) return fail(reason(errno));
  temporary_.clear();
  return {};
}

QString write(const QString& path, std::string_view bytes, Access access) {
  Writer writer(path, access);
  QString error = writer.open();
  if (error.isEmpty()) error = writer.append(bytes);
  if (error.isEmpty()) error = writer.commit();
  return error;
}

}  // namespace atomic_file
