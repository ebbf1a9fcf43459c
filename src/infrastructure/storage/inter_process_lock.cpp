#include "infrastructure/storage/inter_process_lock.h"

#include "infrastructure/storage/private_files.h"

#include <QFileInfo>

InterProcessLock::InterProcessLock(const QString& path, std::chrono::milliseconds staleAfter) : path_(path), lock_(path) {
  lock_.setStaleLockTime(int(staleAfter.count()));
}

InterProcessLock::Outcome InterProcessLock::take(std::chrono::milliseconds wait) {
  if (!lock_.tryLock(int(wait.count()))) return lock_.error() == QLockFile::LockFailedError ? Outcome::HeldElsewhere : Outcome::Failed;
  // QLockFile makes the file as the umask allows; it holds only a process id and names, and the
  // folder is private, but it is the user's file like every other one there.
  private_files::restrictFile(path_);
  return Outcome::Taken;
}

QString InterProcessLock::problem() const {
  switch (lock_.error()) {
    case QLockFile::NoError: return {};
    case QLockFile::LockFailedError: return QStringLiteral("another program holds the lock %1").arg(QFileInfo(path_).fileName());
    case QLockFile::PermissionError:
      return QStringLiteral("the lock file %1 cannot be made in %2 (permission denied)")
          .arg(QFileInfo(path_).fileName(), QFileInfo(path_).path());
    case QLockFile::UnknownError: break;
  }
  return QStringLiteral("the lock file %1 cannot be written (is the disk full?)").arg(QFileInfo(path_).fileName());
}
