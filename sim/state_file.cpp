/*
 * Keeps one pending text and one writer thread. submit() replaces the pending text under the mutex
 * and wakes run(), which takes the text out and writes it with the mutex released. The destructor
 * sets the stop flag and joins the thread, which first writes any text still pending. read() works
 * directly on the file, in the caller's thread.
 */
#include "state_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace sim {

// The thread is the last member declared, so the mutex, conditions and flags exist before run()
// uses them.
StateFile::StateFile(std::string path) : path_(std::move(path)), thread_([this] { run(); }) {}

StateFile::~StateFile() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::optional<std::string> StateFile::read() const {
  if (!std::filesystem::exists(path_)) return std::nullopt;
  std::ifstream in(path_, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the state file " + path_);
  std::ostringstream text;
  // An existing but empty file gives an empty string, which callers can tell from the missing
  // file's nullopt.
  text << in.rdbuf();
  return text.str();
}

void StateFile::submit(std::uint64_t version, std::string text) {
  {
    std::lock_guard lock(mutex_);
    // The version stays after its text is taken, so late arrivals are refused: after 7, both 5 and
    // 7 are ignored. Versions must start above 0.
    if (version <= pendingVersion_) return;
    pending_ = std::move(text);
    pendingVersion_ = version;
  }
  wake_.notify_all();
}

void StateFile::flush() {
  std::unique_lock lock(mutex_);
  written_.wait(lock, [this] { return !pending_ || stopping_; });
}

void StateFile::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || stopping_; });
    if (pending_) {
      std::string text = std::move(*pending_);
      const std::uint64_t version = pendingVersion_;
      // Moving the string out leaves the optional engaged, so it has to be reset or the loop would
      // write again.
      pending_.reset();
      lock.unlock();
      try {
        writeAtomically(path_, text);
      } catch (const std::exception& e) {
        // An exception leaving the thread function would end the process. The failed text is not
        // retried; the next submitted one is.
        std::cerr << "brimvale-demo-market: " << e.what() << std::endl;
      }
      lock.lock();
      writtenVersion_ = version;
      written_.notify_all();
      continue;
    }
    // Reached only with nothing pending, so stopping never discards a waiting text.
    if (stopping_) break;
  }
  written_.notify_all();
}

void StateFile::writeAtomically(const std::string& path, const std::string& text) {
  const std::filesystem::path target(path);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + temp + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    // A write may take only part: if 4 of 10 bytes go out, the next call starts at byte 4 with 6
    // left.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string why = std::strerror(errno);
      ::close(fd);
      throw std::runtime_error("cannot write " + temp + ": " + why);
    }
    done += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  if (std::rename(temp.c_str(), path.c_str()) != 0)
    throw std::runtime_error("cannot replace " + path + ": " + std::strerror(errno));
}

}  // namespace sim
