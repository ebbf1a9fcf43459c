#include "infrastructure/storage/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPrivateFiles, "brimvale.files")

namespace private_files {

namespace {

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Makes `path` and every missing folder above it with mode 0700 (the umask may take bits away,
// never add them; what it took is given back). Folders that exist are left as they are.
QString makeMissing(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  if (::stat(native.constData(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? QString() : QStringLiteral("%1 is not a folder").arg(path);
  }
  if (errno != ENOENT) return QStringLiteral("%1 cannot be used (%2)").arg(path, reason(errno));
  const QString parent = QFileInfo(path).path();
  if (parent != path) {
    if (const QString problem = makeMissing(parent); !problem.isEmpty()) return problem;
  }
  if (::mkdir(native.constData(), kFolderMode) == 0) {
    ::chmod(native.constData(), kFolderMode);
    return {};
  }
  // Made meanwhile by another start.
  if (errno == EEXIST && ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return QStringLiteral("%1 cannot be made (%2)").arg(path, reason(errno));
}

}  // namespace

QString ensureFolder(const QString& folder) {
  const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  if (const QString problem = makeMissing(path); !problem.isEmpty()) return problem;
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  if (::stat(native.constData(), &st) != 0) return QStringLiteral("%1 cannot be used (%2)").arg(path, reason(errno));
  // A folder of another owner (shared on purpose, or not ours to change) is left alone.
  if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != kFolderMode && ::chmod(native.constData(), kFolderMode) != 0)
    qCWarning(lcPrivateFiles) << "could not make" << path << "private:" << reason(errno);
  return {};
}

bool restrictFile(const QString& path) {
  if (::chmod(QFile::encodeName(path).constData(), kFileMode) == 0) return true;
  qCWarning(lcPrivateFiles) << "could not make" << path << "private:" << reason(errno);
  return false;
}

}  // namespace private_files
