/*
 * Listens on a loopback port, reads one HTTP request from each connection it accepts and closes
 * without replying. The constructor opens the socket and starts a thread running serve(), which
 * hands connections to takeOne() one at a time. Requests go into a list shared with the test's
 * thread under mutex_. The destructor sets stopping_ and joins the thread before closing the
 * listener.
 */
#include "support/closing_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

ClosingPeer::ClosingPeer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) throw std::runtime_error("socket");
  const int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname() below reads back which one.
  address.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0)
    throw std::runtime_error("bind/listen");
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

ClosingPeer::~ClosingPeer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

QString ClosingPeer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

std::vector<std::string> ClosingPeer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ClosingPeer::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 20 ms limit brings the loop back to stopping_ when nobody connects, so the destructor's
    // join does not hang.
    if (::poll(&waiting, 1, 20) <= 0) continue;
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) continue;
    takeOne(connection);
  }
}

void ClosingPeer::takeOne(int connection) {
  std::string received;
  std::size_t headEnd = std::string::npos;
  std::size_t wanted = 0;
  char buffer[4096];
  for (;;) {
    // Head, four bytes of blank line, then body: with headEnd 100 and a Content-Length of 20,
    // reading ends at 124 bytes.
    if (headEnd != std::string::npos && received.size() >= headEnd + 4 + wanted) break;
    pollfd readable{connection, POLLIN, 0};
    if (::poll(&readable, 1, 2000) <= 0) break;
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
    if (headEnd == std::string::npos && (headEnd = received.find("\r\n\r\n")) != std::string::npos) {
      std::string head = received.substr(0, headEnd);
      for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const std::size_t at = head.find("content-length:");
      // 15 is the length of "content-length:"; strtoul skips the space after it.
      if (at != std::string::npos) wanted = std::strtoul(head.c_str() + at + 15, nullptr, 10);
    }
  }
  if (headEnd != std::string::npos) {
    std::lock_guard lock(mutex_);
    requests_.push_back(received);
  }
  // Acted on, and then gone: no status line, no byte at all.
  ::close(connection);
}
