/*
 * Sits between cpp-httplib and one client socket, plain or TLS, and keeps a request's body apart
 * from the request that follows. Received bytes collect in buffer_: pos_ is the first one not yet
 * consumed, bodyEnd_ the end of the current body. The calls are meant to run in the order
 * waitForRequest(), beginRequest(), read() for the head, receiveBody(), write() for the reply,
 * then finishRequest(). A cut lasts for one reply, whereas dropped_ is never cleared and stops
 * both fill() and write().
 */
#include "connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>

namespace sim {

namespace {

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

// For a family other than IPv4 or IPv6 the ip comes out empty and port is left alone, so the -1
// set by the callers survives.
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

bool isChunked(const httplib::Request& req) {
  return lower(req.get_header_value("Transfer-Encoding")).find("chunked") != std::string::npos;
}

// The methods whose body cpp-httplib 0.11 reads itself when the request reaches a route.
bool bodyReadByServer(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" || method == "PRI";
}

// A chunk-size line: hexadecimal digits, then optional extensions after ';'.
std::optional<std::size_t> chunkSize(const std::string& line) {
  // For "1A;x=1" the digits are "1A", giving 1 * 16 + 10 = 26. The limit of 15 digits keeps the
  // result within 60 bits, so a 64-bit size cannot overflow.
  const std::string digits = trim(line.substr(0, line.find(';')));
  if (digits.empty() || digits.size() > 15) return std::nullopt;
  std::size_t size = 0;
  for (char c : digits) {
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                              : -1;
    if (v < 0) return std::nullopt;
    size = size * 16 + static_cast<std::size_t>(v);
  }
  return size;
}

constexpr std::size_t kMaxChunkLine = 4096;

}  // namespace

// A null ssl selects plain recv() and send(). The stream closes neither the socket nor the SSL
// object, so the caller owns both and must keep them alive while it is in use. stopped is called
// unchecked and must hold a callable.
ConnectionStream::ConnectionStream(int sock, SSL* ssl, std::chrono::milliseconds readTimeout,
                                   std::chrono::milliseconds writeTimeout, std::size_t maxBody,
                                   std::function<bool()> stopped)
    : sock_(sock),
      ssl_(ssl),
      readTimeout_(readTimeout),
      writeTimeout_(writeTimeout),
      maxBody_(maxBody),
      stopped_(std::move(stopped)) {}

// A signal restarts the poll with the full timeout. Hang-up and error count as ready, so that the
// read or write that follows reports them.
bool ConnectionStream::pollSocket(short events, std::chrono::milliseconds timeout) const {
  pollfd pfd{sock_, events, 0};
  int rc;
  do {
    rc = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
  } while (rc < 0 && errno == EINTR);
  return rc > 0 && (pfd.revents & (events | POLLHUP | POLLERR)) != 0;
}

// Bytes in buffer_ or already decrypted inside OpenSSL no longer show on the socket; polling alone
// could wait for data that is already here.
bool ConnectionStream::is_readable() const {
  if (pos_ < buffer_.size()) return true;
  if (ssl_ && SSL_pending(ssl_) > 0) return true;
  return pollSocket(POLLIN, readTimeout_);
}

bool ConnectionStream::is_writable() const { return !dropped_ && pollSocket(POLLOUT, writeTimeout_); }

bool ConnectionStream::fill(std::chrono::milliseconds timeout) {
  if (dropped_) return false;
  // Emptying the buffer once it is consumed keeps it from growing across requests. It also moves
  // pos_ back to 0, so an offset kept across a fill() must be relative to pos_.
  if (pos_ == buffer_.size()) {
    buffer_.clear();
    pos_ = 0;
    bodyEnd_ = 0;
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

bool ConnectionStream::bufferAtLeast(std::size_t bytes) {
  while (buffer_.size() - pos_ < bytes)
    if (!fill(readTimeout_)) return false;
  return true;
}

// May return fewer bytes than asked for. 0 means the connection ended or timed out, -1 that it was
// dropped.
ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (size == 0) return 0;
  if (pos_ == buffer_.size() && !fill(readTimeout_)) return dropped_ ? -1 : 0;
  const std::size_t n = std::min(size, buffer_.size() - pos_);
  std::memcpy(ptr, buffer_.data() + pos_, n);
  pos_ += n;
  return static_cast<ssize_t>(n);
}

void ConnectionStream::receiveBody(httplib::Request& req) {
  bodyReceived_ = true;
  // Until a body is found its end is the current position, so an early return leaves
  // finishRequest() nothing to skip.
  bodyEnd_ = pos_;
  const bool readByServer = bodyReadByServer(req.method);
  const bool chunked = isChunked(req);
  std::size_t length = 0;
  if (!chunked && req.has_header("Content-Length")) {
    const std::string text = trim(req.get_header_value("Content-Length"));
    // Eighteen decimal digits stay below 2^63, so std::stoull cannot overflow.
    bool digits = !text.empty() && text.size() <= 18;
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    if (!digits) {
      drop();  // the body cannot be told from what follows it
      return;
    }
    length = static_cast<std::size_t>(std::stoull(text));
  }
  if (!chunked && length == 0) return;
  if (!chunked && length > maxBody_) {
    // cpp-httplib refuses such a POST with 413 (when it gets that far); nothing after it is read.
    if (readByServer) closeAfterReply(req);
    else drop();
    return;
  }
  if (lower(req.get_header_value("Expect")) == "100-continue") {
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    if (!writeAll(kContinue.data(), kContinue.size())) {
      drop();
      return;
    }
    // The interim reply has gone out, so the header is removed to keep it from being answered
    // twice.
    req.headers.erase("Expect");
  }
  std::size_t raw = length;
  if (chunked) {
    const auto chunkedLength = bufferChunkedBody();
    if (!chunkedLength) {
      drop();
      return;
    }
    raw = *chunkedLength;
  } else if (!bufferAtLeast(length)) {
    drop();
    return;
  }
  // Computed only now, because fill() may have reset pos_ while the body arrived.
  bodyEnd_ = pos_ + raw;
  if (readByServer) return;  // cpp-httplib reads it from the buffer
  req.body = chunked ? decodeChunked(raw) : buffer_.substr(pos_, raw);
  pos_ = bodyEnd_;
}

// Walks the chunks without consuming them, reading more as needed. For "5\r\nhello\r\n0\r\n\r\n",
// at goes to 3 after the size line, 10 after the data and its CRLF, 13 after the zero size and 15
// after the empty trailer line, which is the length returned.
std::optional<std::size_t> ConnectionStream::bufferChunkedBody() {
  std::size_t at = 0;  // from pos_
  // The line that starts at `at`, without its CRLF; moves `at` past it.
  auto line = [&]() -> std::optional<std::string> {
    for (;;) {
      const auto eol = buffer_.find("\r\n", pos_ + at);
      if (eol != std::string::npos) {
        std::string text = buffer_.substr(pos_ + at, eol - pos_ - at);
        at = eol + 2 - pos_;
        return text;
      }
      if (buffer_.size() - pos_ - at > kMaxChunkLine || !fill(readTimeout_)) return std::nullopt;
    }
  };
  for (;;) {
    const auto sizeLine = line();
    if (!sizeLine) return std::nullopt;
    const auto size = chunkSize(*sizeLine);
    // maxBody_ limits the raw length, so size lines and CRLFs count towards it too.
    if (!size || *size > maxBody_ || at + *size + 2 > maxBody_) return std::nullopt;
    if (*size == 0) {
      for (;;) {  // trailer lines up to an empty one
        const auto trailer = line();
        if (!trailer || at > maxBody_) return std::nullopt;
        if (trailer->empty()) return at;
      }
    }
    if (!bufferAtLeast(at + *size + 2) || buffer_.compare(pos_ + at + *size, 2, "\r\n") != 0) return std::nullopt;
    at += *size + 2;
  }
}

// Expects a length that bufferChunkedBody() has accepted, and so does not check the framing again.
// The 15 raw bytes of the example there give "hello"; trailers are left out.
std::string ConnectionStream::decodeChunked(std::size_t rawLength) const {
  std::string body;
  std::size_t at = pos_;
  const std::size_t end = pos_ + rawLength;
  while (at < end) {
    const auto eol = buffer_.find("\r\n", at);
    const std::size_t size = chunkSize(buffer_.substr(at, eol - at)).value_or(0);
    if (size == 0) break;
    body.append(buffer_, eol + 2, size);
    at = eol + 2 + size + 2;
  }
  return body;
}

// Moving pos_ to the body's end makes bytes the client sent ahead the start of the next request.
// False also covers an oversized body, whose remainder is still to come on the connection.
bool ConnectionStream::finishRequest() {
  // A request whose head could not be read leaves nothing after it that can be trusted.
  if (dropped_ || !bodyReceived_) return false;
  if (pos_ < bodyEnd_) pos_ = bodyEnd_;  // the part of the body nobody read
  return !closeAfterReply_;
}

void ConnectionStream::closeAfterReply(httplib::Request& req) {
  closeAfterReply_ = true;
  // The reply says so ("Connection: close"), as cpp-httplib writes it for such a request.
  req.headers.erase("Connection");
  req.headers.emplace("Connection", "close");
}

bool ConnectionStream::writeAll(const char* ptr, std::size_t size) {
  std::size_t sent = 0;
  while (sent < size) {
    ssize_t n;
    if (ssl_) {
      // SSL_write takes an int, hence pieces of at most 1 MiB. After a wait, sent has not moved,
      // so the retry repeats the same pointer and length, as OpenSSL expects by default.
      n = SSL_write(ssl_, ptr + sent, static_cast<int>(std::min<std::size_t>(size - sent, 1 << 20)));
      if (n <= 0) {
        const int err = SSL_get_error(ssl_, static_cast<int>(n));
        if ((err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) && pollSocket(POLLOUT, writeTimeout_)) continue;
        return false;
      }
    } else {
      n = ::send(sock_, ptr + sent, size - sent, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && pollSocket(POLLOUT, writeTimeout_)) continue;
        return false;
      }
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  if (dropped_) return -1;
  if (!cut_) return writeAll(ptr, size) ? static_cast<ssize_t>(size) : -1;
  // With a cut: the whole head, then the body up to the cut.
  std::size_t allowed = 0;
  if (!replyHeadDone_) {
    const std::string window = replyHeadTail_ + std::string(ptr, size);
    const auto end = window.find("\r\n\r\n");
    if (end == std::string::npos) {
      // The blank line that ends the head may be split between writes; three bytes are the most
      // that can belong to an unfinished one.
      replyHeadTail_ = window.substr(window.size() - std::min<std::size_t>(3, window.size()));
      allowed = size;
    } else {
      replyHeadDone_ = true;
      // Takes off the bytes carried over from earlier writes. With the tail "\r\n\r" and new data
      // "\nabc", end is 0 and head is 0 + 4 - 3 = 1, leaving 3 body bytes.
      const std::size_t head = end + 4 - replyHeadTail_.size();
      replyBodyWritten_ = std::min(size - head, cut_->bodyBytes);
      allowed = head + replyBodyWritten_;
    }
  } else {
    allowed = std::min(size, cut_->bodyBytes - replyBodyWritten_);
    replyBodyWritten_ += allowed;
  }
  if (allowed > 0 && !writeAll(ptr, allowed)) return -1;
  // The cut acts only when a write goes past it, so a body of exactly bodyBytes is sent whole.
  if (allowed == size) return static_cast<ssize_t>(size);
  if (cut_->stall) stallUntilClosed(cut_->stallLimit);
  closeMidReply();
  return -1;
}

void ConnectionStream::stallUntilClosed(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!stopped_() && std::chrono::steady_clock::now() < deadline) {
    // POLLRDHUP reports the client's close even if unread data lies before it; the 100 ms slices
    // let a server stop be noticed.
    pollfd pfd{sock_, POLLRDHUP, 0};
    if (::poll(&pfd, 1, 100) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return;
  }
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

// Bytes already buffered count as the next request. Otherwise it polls in 100 ms slices to notice
// a stop, and a client that closed makes fill() return false.
bool ConnectionStream::waitForRequest(std::chrono::milliseconds timeout) {
  if (pos_ < buffer_.size()) return true;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!dropped_ && !stopped_()) {
    if (ssl_ && SSL_pending(ssl_) > 0) return true;
    if (pollSocket(POLLIN, std::chrono::milliseconds(100))) return fill(readTimeout_);
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
  return false;
}

// Clears what belongs to one request, including a cut, so cutReply() must come after it. The
// buffer stays, since it may already hold this request.
void ConnectionStream::beginRequest() {
  bodyEnd_ = pos_;
  bodyReceived_ = false;
  closeAfterReply_ = false;
  cut_.reset();
  replyHeadDone_ = false;
  replyHeadTail_.clear();
  replyBodyWritten_ = 0;
}

void ConnectionStream::cutReply(const ReplyCut& cut) { cut_ = cut; }

void ConnectionStream::drop() {
  if (dropped_) return;
  dropped_ = true;
  // Closed with a reset, as a lost connection looks to the client: an orderly close before any
  // reply would only make it send the request again on a fresh connection.
  const linger reset{1, 0};
  ::setsockopt(sock_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

// Sets no reset on the socket, unlike drop(), because a reset could discard reply bytes still on
// their way.
void ConnectionStream::closeMidReply() {
  dropped_ = true;
  ::shutdown(sock_, SHUT_RDWR);  // what was sent arrives, then the end of the connection
}

}  // namespace sim
