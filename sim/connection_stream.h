#pragma once
// One client connection as cpp-httplib reads and writes it, plain or over TLS.
//
// Every request's body is taken off the connection before the request is answered
// (receiveBody), whatever answers it: a route, a scripted fault, a missing route or a refusal.
// cpp-httplib 0.11 reads a body itself only for POST, PUT, PATCH and DELETE, and only when the
// request reaches a route; otherwise the body would stay in the connection and be read as the
// next request. So the stream buffers the whole body first: cpp-httplib reads it from the buffer
// when it wants it, a GET's body is handed over in the request, and what was left unread is
// skipped once the reply is out (finishRequest).
//
// For fault injection the connection can be dropped, and a reply can be cut after its head and
// part of its body: the connection then falls silent or is closed.

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace sim {

// Where a reply stops: after its head and this many bytes of its body (a body no longer than
// that is sent whole). Then the connection is closed (stall false) or says nothing more until the
// client closes it, the server stops or stallLimit has passed (stall true).
struct ReplyCut {
  std::size_t bodyBytes = 0;
  bool stall = false;
  std::chrono::milliseconds stallLimit{0};
};

class ConnectionStream : public httplib::Stream {
 public:
  // stopped: whether the server is stopping (ends waits). maxBody: the longest body buffered.
  ConnectionStream(int sock, SSL* ssl, std::chrono::milliseconds readTimeout, std::chrono::milliseconds writeTimeout,
                   std::size_t maxBody, std::function<bool()> stopped);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

  // Waits until a next request starts arriving; false on close, time-out or stop.
  bool waitForRequest(std::chrono::milliseconds timeout);
  // Starts a new request.
  void beginRequest();
  // Called with the request's parsed head, before it is routed: takes its whole body off the
  // connection (answering "Expect: 100-continue" first). A body that cannot be framed or is too
  // long ends the connection after the reply, or at once when it cannot be answered.
  void receiveBody(httplib::Request& req);
  // After the reply: skips what was left of the body. False when the connection must close.
  bool finishRequest();

  // Ends the connection without a reply (fault injection): nothing more is read or written, and
  // the socket is reset when closed.
  void drop();
  bool dropped() const { return dropped_; }
  // Cuts the reply to the current request (fault injection).
  void cutReply(const ReplyCut& cut);

 private:
  bool fill(std::chrono::milliseconds timeout);  // reads more bytes into the buffer
  bool bufferAtLeast(std::size_t bytes);         // from pos_; false when the connection ends first
  std::optional<std::size_t> bufferChunkedBody();  // the raw length of a chunked body at pos_
  std::string decodeChunked(std::size_t rawLength) const;
  bool pollSocket(short events, std::chrono::milliseconds timeout) const;
  bool writeAll(const char* ptr, std::size_t size);
  void closeAfterReply(httplib::Request& req);
  void closeMidReply();
  void stallUntilClosed(std::chrono::milliseconds limit);

  int sock_;
  SSL* ssl_;
  std::chrono::milliseconds readTimeout_, writeTimeout_;
  std::size_t maxBody_;
  std::function<bool()> stopped_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t bodyEnd_ = 0;  // where the current request's body ends in buffer_
  bool bodyReceived_ = false;
  bool closeAfterReply_ = false;
  bool dropped_ = false;
  // The cut of the current reply, and how far the reply has been written.
  std::optional<ReplyCut> cut_;
  bool replyHeadDone_ = false;
  std::string replyHeadTail_;  // the last bytes of the head written so far, to find its end
  std::size_t replyBodyWritten_ = 0;
};

}  // namespace sim
