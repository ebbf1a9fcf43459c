#pragma once
// A programmable HTTP peer on loopback for network tests: records every request and serves
// scripted replies, delays, dropped connections, replies that trickle, stall, lie about their
// length or break off, and redirects; optionally over TLS with a self-signed certificate.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

class TestPeer {
 public:
  struct Recorded {
    std::string method;
    std::string path;
    std::string query;  // raw query text, without "?"
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    std::string header(const std::string& name) const;
  };

  struct Reply {
    int status = 200;
    std::string body = "{}";
    std::string contentType = "application/json";
    std::chrono::milliseconds delay{0};  // before the status line and headers
    bool drop = false;  // close the connection without answering

    // Extra reply headers, e.g. {"Location", url} with a 3xx status.
    std::vector<std::pair<std::string, std::string>> headers;
    // The body goes out in pieces of this many bytes (0: at once), with `pieceDelay` before
    // every piece after the first.
    size_t pieceBytes = 0;
    std::chrono::milliseconds pieceDelay{0};
    // Sent with chunked transfer instead of a length. Chunked text and JSON go out compressed
    // when the client takes gzip (Qt does), which holds the pieces back until the end: give
    // a reply that must trickle a binary type.
    bool chunked = false;
    // The Content-Length to announce when it differs from the body's: the peer sends the body,
    // then breaks the connection off, as the rest never comes.
    std::optional<size_t> announcedLength;
    // After the body: this long without a byte, then the reply ends (or breaks off).
    std::chrono::milliseconds silenceAfterBody{0};
    // Break the connection off after the body instead of ending the reply properly.
    bool breakOff = false;
  };

  enum class Mode { Plain, Tls };
  explicit TestPeer(Mode mode = Mode::Plain);
  ~TestPeer();

  // "http://127.0.0.1:PORT" (or https).
  QString baseUrl() const;
  int port() const { return port_; }
  // The self-signed certificate (PEM) of the TLS variant.
  QByteArray certificatePem() const { return certificatePem_; }

  // Replies for `path` are taken in order; the last one stays for later requests.
  void script(const std::string& path, Reply reply);
  void scriptOnce(const std::string& path, Reply reply);

  std::vector<Recorded> requests() const;
  Recorded lastRequest() const;
  size_t requestCount() const;
  void clear();

 private:
  Reply next(const std::string& path);
  // Sleeps, but wakes at once when the peer shuts down. False when it is shutting down.
  bool pause(std::chrono::milliseconds duration);

  Mode mode_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  QByteArray certificatePem_;
  std::string certDir_;
  mutable std::mutex mutex_;
  std::vector<Recorded> requests_;
  std::map<std::string, std::deque<Reply>> onceReplies_;
  std::map<std::string, Reply> replies_;
  std::mutex stopMutex_;
  std::condition_variable stopSignal_;
  bool stopping_ = false;
};

// A loopback port whose listen queue is full, so new connections are never accepted and a
// client's connect attempt hangs until its own time-out.
class NeverAcceptingPort {
 public:
  NeverAcceptingPort();
  ~NeverAcceptingPort();
  int port() const { return port_; }

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
  int port_ = 0;
};
