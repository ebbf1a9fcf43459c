#pragma once
// Whole-file writes that a crash, a full disk or a refused folder can never leave half done:
// the bytes go to a temporary file next to the target, which replaces the target only once
// every byte has reached it.

#include <QString>
#include <memory>
#include <string_view>

class QSaveFile;

namespace atomic_file {

// Writes `bytes` to `path` (replacing what is there); empty on success, otherwise the reason,
// and the file at `path` is as it was. No temporary file is left behind either way.
QString write(const QString& path, std::string_view bytes);

// The same promise for a file written a part at a time, as its parts are made: `path` changes
// only at commit(); a writer dropped before that, or one whose write failed, leaves no trace.
// Each call returns empty on success, otherwise the reason; after a failure the rest are refused.
class Writer {
 public:
  explicit Writer(const QString& path);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  QString open();
  QString append(std::string_view bytes);
  QString commit();

 private:
  QString fail(const QString& reason);

  std::unique_ptr<QSaveFile> file_;
  qint64 written_ = 0;
  qint64 flushedTo_ = 0;  // the bytes the disk was asked to start on
  QString failed_;
};

}  // namespace atomic_file
