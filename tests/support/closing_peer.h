#pragma once
// A loopback peer that takes each request whole (head and body) and then closes the connection
// without a byte of reply: a server that acted and whose answer was lost on the way. It counts
// the requests it took, so a test sees whether a client sent one again by itself.

#include <QString>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ClosingPeer {
 public:
  ClosingPeer();
  ~ClosingPeer();
  ClosingPeer(const ClosingPeer&) = delete;
  ClosingPeer& operator=(const ClosingPeer&) = delete;

  QString baseUrl() const;
  // The requests taken so far, each its head and body as received.
  std::vector<std::string> requests() const;
  std::size_t requestCount() const { return requests().size(); }

 private:
  void serve();
  void takeOne(int connection);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};
