#pragma once
// One client connection as cpp-httplib reads and writes it, plain or over TLS.
//
// cpp-httplib 0.11 reads a request body only for POST, PUT, PATCH and DELETE; the body of a GET
// stays in the connection and spoils the next request on it. The client sends its auth token in
// the body of some GET requests, so this stream watches the request head go by and, for a method
// whose body cpp-httplib would leave unread, takes the body off the connection itself and keeps
// it for the request (takeUnreadBody).

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace sim {

class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(int sock, SSL* ssl, std::chrono::milliseconds readTimeout, std::chrono::milliseconds writeTimeout);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

  // Waits until a next request starts arriving; false on close, time-out or when stop() says so.
  bool waitForRequest(std::chrono::milliseconds timeout, const std::function<bool()>& stop);
  // Starts watching a new request head.
  void beginRequest();
  // The body that cpp-httplib will not read for the current request, if any.
  std::optional<std::string> takeUnreadBody();
  // Closes the connection at once, without a reply (fault injection).
  void drop();
  bool dropped() const { return dropped_; }

 private:
  bool fill(std::chrono::milliseconds timeout);  // reads more bytes into the buffer
  bool pollSocket(short events, std::chrono::milliseconds timeout) const;
  void headLineDelivered();

  int sock_;
  SSL* ssl_;
  std::chrono::milliseconds readTimeout_, writeTimeout_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool inHead_ = true;
  std::string head_;
  std::optional<std::string> unreadBody_;
  bool dropped_ = false;
};

}  // namespace sim
