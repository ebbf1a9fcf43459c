#pragma once
// A programmable HTTP peer on loopback for network tests: records every request and serves
// scripted replies, delays and dropped connections; optionally over TLS with a self-signed
// certificate.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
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
    std::chrono::milliseconds delay{0};
    bool drop = false;  // close the connection without answering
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
