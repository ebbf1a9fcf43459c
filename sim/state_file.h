#pragma once
// The --state-file: the marketplace's state as JSON text, written atomically (a temporary file
// beside it, flushed to disk, then renamed over it) by a background thread, so requests never wait
// for the disk. The newest submitted text is written; older ones still waiting are skipped.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace sim {

class StateFile {
 public:
  explicit StateFile(std::string path);
  ~StateFile();  // writes what is still waiting
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;

  const std::string& path() const { return path_; }
  // The file's text; nothing when there is no file yet. Throws std::runtime_error when unreadable.
  std::optional<std::string> read() const;
  void submit(std::uint64_t version, std::string text);
  // Waits until everything submitted so far is on disk.
  void flush();

  static void writeAtomically(const std::string& path, const std::string& text);

 private:
  void run();

  std::string path_;
  std::mutex mutex_;
  std::condition_variable wake_, written_;
  std::optional<std::string> pending_;
  std::uint64_t pendingVersion_ = 0, writtenVersion_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace sim
