#pragma once
// The process's file-creation mask while this stands (umask 0 shows which modes the program
// gives its files itself, as a permissive mask lets everything through).

#include <sys/stat.h>

namespace test_support {

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

// The permission bits of a file or folder (not following a last link), or -1 when it is missing.
inline int modeOf(const char* path) {
  struct stat st {};
  if (::lstat(path, &st) != 0) return -1;
  return int(st.st_mode & 07777);
}

}  // namespace test_support
