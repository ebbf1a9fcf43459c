#pragma once
// A lock every process of the user sees, held as a lock file (QLockFile) for a short piece of
// work or for a whole run. The lock file is the user's alone (mode 0600). A lock whose process
// has ended is taken over at once; one whose owner cannot be told (a file left empty by a
// process killed while making it, or one from another machine) once it is `staleAfter` old.

#include <QLockFile>
#include <QString>
#include <chrono>

class InterProcessLock {
 public:
  enum class Outcome { Taken, HeldElsewhere, Failed };

  InterProcessLock(const QString& path, std::chrono::milliseconds staleAfter);
  // Releases the lock (its file goes).
  ~InterProcessLock() = default;
  InterProcessLock(const InterProcessLock&) = delete;
  InterProcessLock& operator=(const InterProcessLock&) = delete;

  // Waits at most `wait` for the lock.
  Outcome take(std::chrono::milliseconds wait);
  // Why the last take() did not get the lock, in words.
  QString problem() const;
  QString path() const { return path_; }

 private:
  QString path_;
  QLockFile lock_;
};
