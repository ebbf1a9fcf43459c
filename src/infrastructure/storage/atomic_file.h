#pragma once
// Whole-file writes that a crash, a full disk or a refused folder can never leave half done:
// the bytes go to a temporary file next to the target, which replaces the target only once
// every byte has reached it.

#include <QString>
#include <memory>
#include <string_view>

class QFileDevice;

namespace atomic_file {

// Who may read what is written.
enum class Access {
  Usual,      // as the umask lets new files be read; a file replaced keeps its permissions
  OwnerOnly,  // the user alone (mode 0600), from the moment the temporary file exists
};

// Writes `bytes` to `path` (replacing what is there); empty on success, otherwise the reason,
// and the file at `path` is as it was. No temporary file is left behind either way.
QString write(const QString& path, std::string_view bytes, Access access = Access::Usual);

// The same promise for a file written a part at a time, as its parts are made: `path` changes
// only at commit(); a writer dropped before that, or one whose write failed, leaves no trace.
// Each call returns empty on success, otherwise the reason; after a failure the rest are refused.
class Writer {
 public:
  explicit Writer(const QString& path, Access access = Access::Usual);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  QString open();
  QString append(std::string_view bytes);
  QString commit();

 private:
  QString fail(const QString& reason);
  QString openOwnerOnly();
  QString commitOwnerOnly();
  QString nameUnnamedFile();
  void dropTemporary();

  QString path_;
  Access access_;
  std::unique_ptr<QFileDevice> file_;  // a QSaveFile, or (owner only) a QFile over our own temporary file
  QString temporary_;                  // owner only: the temporary file while it has a name
  QString target_;                     // owner only: the file it becomes (a link's target)
  qint64 written_ = 0;
  qint64 flushedTo_ = 0;  // the bytes the disk was asked to start on
  QString failed_;
};

}  // namespace atomic_file
