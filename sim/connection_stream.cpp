#include "connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxUnreadBody = 16 * 1024 * 1024;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

void addressOf(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {0};
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    port = ntohs(a->sin6_port);
  }
  ip = text;
}

}  // namespace

ConnectionStream::ConnectionStream(int sock, SSL* ssl, std::chrono::milliseconds readTimeout,
                                   std::chrono::milliseconds writeTimeout)
    : sock_(sock), ssl_(ssl), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

bool ConnectionStream::pollSocket(short events, std::chrono::milliseconds timeout) const {
  pollfd pfd{sock_, events, 0};
  int rc;
  do {
    rc = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
  } while (rc < 0 && errno == EINTR);
  return rc > 0 && (pfd.revents & (events | POLLHUP | POLLERR)) != 0;
}

bool ConnectionStream::is_readable() const {
  if (pos_ < buffer_.size()) return true;
  if (ssl_ && SSL_pending(ssl_) > 0) return true;
  return pollSocket(POLLIN, readTimeout_);
}

bool ConnectionStream::is_writable() const { return !dropped_ && pollSocket(POLLOUT, writeTimeout_); }

bool ConnectionStream::fill(std::chrono::milliseconds timeout) {
  if (dropped_) return false;
  if (pos_ == buffer_.size()) {
    buffer_.clear();
    pos_ = 0;
  }
  char chunk[16384];
  for (;;) {
    if (!(ssl_ && SSL_pending(ssl_) > 0) && !pollSocket(POLLIN, timeout)) return false;
    ssize_t n;
    if (ssl_) {
      n = SSL_read(ssl_, chunk, sizeof chunk);
      if (n <= 0) {
        const int err = SSL_get_error(ssl_, static_cast<int>(n));
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) continue;
        return false;
      }
    } else {
      n = ::recv(sock_, chunk, sizeof chunk, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (size == 0) return 0;
  if (pos_ == buffer_.size() && !fill(readTimeout_)) return dropped_ ? -1 : 0;
  std::size_t n = std::min(size, buffer_.size() - pos_);
  if (inHead_) {
    // Hand out the head one line at a time, so its end is seen before anything after it.
    const auto eol = buffer_.find('\n', pos_);
    if (eol != std::string::npos) n = std::min(n, eol - pos_ + 1);
  }
  std::memcpy(ptr, buffer_.data() + pos_, n);
  if (inHead_) {
    head_.append(buffer_, pos_, n);
    pos_ += n;
    if (head_.back() == '\n') headLineDelivered();
    if (head_.size() > kMaxHead) inHead_ = false;  // cpp-httplib refuses such a head itself
  } else {
    pos_ += n;
  }
  return static_cast<ssize_t>(n);
}

void ConnectionStream::headLineDelivered() {
  const bool ended = head_.size() > 2 && (head_.ends_with("\r\n\r\n") || head_.ends_with("\n\n"));
  if (!ended) return;
  inHead_ = false;
  const std::string method = head_.substr(0, head_.find(' '));
  if (method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" || method == "PRI") return;
  std::size_t length = 0;
  std::size_t lineStart = head_.find('\n') + 1;
  while (lineStart < head_.size()) {
    const auto lineEnd = head_.find('\n', lineStart);
    const std::string line = head_.substr(lineStart, lineEnd - lineStart);
    const auto colon = line.find(':');
    if (colon != std::string::npos && lower(trim(line.substr(0, colon))) == "content-length") {
      try {
        length = static_cast<std::size_t>(std::stoull(trim(line.substr(colon + 1))));
      } catch (const std::exception&) {
        length = 0;
      }
    }
    if (lineEnd == std::string::npos) break;
    lineStart = lineEnd + 1;
  }
  if (length == 0) return;
  if (length > kMaxUnreadBody) {
    drop();
    return;
  }
  std::string body;
  while (body.size() < length) {
    if (pos_ == buffer_.size() && !fill(readTimeout_)) {
      drop();
      return;
    }
    const std::size_t n = std::min(length - body.size(), buffer_.size() - pos_);
    body.append(buffer_, pos_, n);
    pos_ += n;
  }
  unreadBody_ = std::move(body);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  if (dropped_) return -1;
  std::size_t sent = 0;
  while (sent < size) {
    ssize_t n;
    if (ssl_) {
      n = SSL_write(ssl_, ptr + sent, static_cast<int>(std::min<std::size_t>(size - sent, 1 << 20)));
      if (n <= 0) {
        const int err = SSL_get_error(ssl_, static_cast<int>(n));
        if ((err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) && pollSocket(POLLOUT, writeTimeout_)) continue;
        return -1;
      }
    } else {
      n = ::send(sock_, ptr + sent, size - sent, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && pollSocket(POLLOUT, writeTimeout_)) continue;
        return -1;
      }
    }
    sent += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  port = -1;
  if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) addressOf(addr, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  port = -1;
  if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) addressOf(addr, ip, port);
}

bool ConnectionStream::waitForRequest(std::chrono::milliseconds timeout, const std::function<bool()>& stop) {
  if (pos_ < buffer_.size()) return true;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!dropped_ && !stop()) {
    if (ssl_ && SSL_pending(ssl_) > 0) return true;
    if (pollSocket(POLLIN, std::chrono::milliseconds(100))) return fill(readTimeout_);
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
  return false;
}

void ConnectionStream::beginRequest() {
  inHead_ = true;
  head_.clear();
  unreadBody_.reset();
}

std::optional<std::string> ConnectionStream::takeUnreadBody() {
  auto body = std::move(unreadBody_);
  unreadBody_.reset();
  return body;
}

void ConnectionStream::drop() {
  if (dropped_) return;
  dropped_ = true;
  ::shutdown(sock_, SHUT_RDWR);
}

}  // namespace sim
