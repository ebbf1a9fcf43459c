#include "support/test_peer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

// The handler stores header names in lower case, so ask for them that way. A missing header and an
// empty one give the same result.
std::string TestPeer::Recorded::header(const std::string& name) const {
  const auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 0x7f may have.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Makes a self-signed certificate for 127.0.0.1 with the openssl tool.
void makeCertificate(const std::string& dir) {
  const QString d = QString::fromStdString(dir);
  QProcess openssl;
  openssl.setProcessChannelMode(QProcess::MergedChannels);
  // -nodes leaves the key without a passphrase, so the server can load it unattended. The address
  // is also given as subjectAltName because TLS clients look for an IP address there.
  openssl.start(
      QStringLiteral("openssl"),
      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
       QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
       QStringLiteral("-keyout"), d + QStringLiteral("/key.pem"), QStringLiteral("-out"), d + QStringLiteral("/cert.pem")});
  const bool ok = openssl.waitForFinished(60000) && openssl.exitCode() == 0;
  if (!ok) throw std::runtime_error("openssl could not make a test certificate");
}

}  // namespace

TestPeer::TestPeer(Mode mode) : mode_(mode) {
  if (mode_ == Mode::Tls) {
    // A writable array, because mkdtemp puts the name it chose in place of the X characters.
    char templ[] = "/tmp/brimvale-peer-XXXXXX";
    certDir_ = mkdtemp(templ);
    // Has to come before the server is made, which is given the two files this writes.
    makeCertificate(certDir_);
    server_ = std::make_unique<httplib::SSLServer>((certDir_ + "/cert.pem").c_str(), (certDir_ + "/key.pem").c_str());
    QFile cert(QString::fromStdString(certDir_ + "/cert.pem"));
    if (cert.open(QIODevice::ReadOnly)) certificatePem_ = cert.readAll();
  } else {
    server_ = std::make_unique<httplib::Server>();
  }

  auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    Recorded recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    const auto q = request.target.find('?');
    // Taken from the raw target, so the query is kept as it was sent, still percent-encoded.
    recorded.query = q == std::string::npos ? std::string() : request.target.substr(q + 1);
    for (const auto& [name, value] : request.headers) recorded.headers[lower(name)] = value;
    recorded.body = request.body;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the reply is chosen or delayed, so a test can see a request whose answer
      // is still held back or never completes.
      requests_.push_back(recorded);
    }
    const Reply reply = next(request.path);
    if (reply.delay.count() > 0) pause(reply.delay);
    if (reply.drop) {
      // The reply is promised and never delivered: the connection closes mid-reply.
      response.status = 200;
      response.set_content_provider(
          1000, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    }
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    const bool streamed = reply.pieceBytes > 0 || reply.chunked || reply.announcedLength ||
                          reply.silenceAfterBody.count() > 0 || reply.breakOff;
    if (!streamed) {
      // An empty body is sent without the scripted content type.
      if (!reply.body.empty()) response.set_content(reply.body, reply.contentType.c_str());
      return;
    }
    // Writes the piece of the body at `offset`; once the body is out, keeps silent for a while
    // and tells whether the reply may end properly.
    auto provide = [this, reply](size_t offset, httplib::DataSink& sink, bool& bodyDone) {
      // The offset counts the body bytes already sent. A body of 10 bytes in pieces of 4 goes out
      // at offsets 0, 4 and 8, the last piece being 2 bytes; the call at offset 10 finds the body
      // done.
      bodyDone = offset >= reply.body.size();
      if (bodyDone) return pause(reply.silenceAfterBody) && !reply.breakOff;
      // The first piece goes out without a delay, and a wait cut short by shutdown ends the reply.
      if (offset > 0 && !pause(reply.pieceDelay)) return false;
      const size_t piece = reply.pieceBytes > 0 ? reply.pieceBytes : reply.body.size();
      return sink.write(reply.body.data() + offset, std::min(piece, reply.body.size() - offset));
    };
    if (reply.chunked) {
      response.set_chunked_content_provider(reply.contentType, [provide](size_t offset, httplib::DataSink& sink) {
        bool bodyDone = false;
        const bool ok = provide(offset, sink, bodyDone);
        // A chunked reply has no length, so only done() ends it properly; returning false before
        // that breaks the connection.
        if (ok && bodyDone) sink.done();
        return ok;
      });
      return;
    }
    // With a length, the reply ends by itself after the last promised byte; a longer promise
    // than the body is broken off once the body is out.
    const size_t length = reply.announcedLength.value_or(reply.body.size());
    // With a body of 10 bytes and an announced length of 15, the call at offset 10 returns false
    // and the connection breaks 5 bytes short. When the two lengths are equal that call is not
    // made, so silenceAfterBody and breakOff take effect only with chunked replies or a longer
    // announced length.
    response.set_content_provider(length, reply.contentType, [provide](size_t offset, size_t, httplib::DataSink& sink) {
      bool bodyDone = false;
      return provide(offset, sink, bodyDone) && !bodyDone;
    });
  };
  for (auto* verb : {"GET", "POST"}) {
    const std::string pattern = ".*";
    if (std::string(verb) == "GET") server_->Get(pattern, handler);
    else server_->Post(pattern, handler);
  }
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  // A GET with a body (the client sends the auth token that way) is answered but its body is
  // never read by the server; one request per connection keeps the leftover bytes from being
  // taken for the next request.
  server_->set_keep_alive_max_count(1);
  // Binding here, before the thread starts, makes the port known when the constructor returns and
  // lets a failed bind throw to the test.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test peer could not bind");
  // The constructor then waits until the server runs, so a test can send its first request at
  // once.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The order matters: handlers waiting in pause are woken first, since otherwise the join would
// last as long as the longest scripted delay. The certificate folder goes last, when no thread is
// left.
TestPeer::~TestPeer() {
  {
    std::lock_guard lock(stopMutex_);
    stopping_ = true;
  }
  stopSignal_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
  if (!certDir_.empty()) QDir(QString::fromStdString(certDir_)).removeRecursively();
}

QString TestPeer::baseUrl() const {
  return QStringLiteral("%1://127.0.0.1:%2").arg(mode_ == Mode::Tls ? QStringLiteral("https") : QStringLiteral("http")).arg(port_);
}

// Returns true when the whole time has passed and false when the peer is being destroyed; callers
// use false to give up the reply.
bool TestPeer::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(stopMutex_);
  return !stopSignal_.wait_for(lock, duration, [this] { return stopping_; });
}

void TestPeer::script(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  replies_[path] = std::move(reply);
}

// Replies for one path queue up and are used once each, in the order they were scripted, before
// the standing reply from script.
void TestPeer::scriptOnce(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  onceReplies_[path].push_back(std::move(reply));
}

// With nothing scripted for the path, a default Reply is the answer. The path is compared without
// its query.
TestPeer::Reply TestPeer::next(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto& once = onceReplies_[path];
  if (!once.empty()) {
    Reply reply = once.front();
    once.pop_front();
    return reply;
  }
  const auto it = replies_.find(path);
  return it == replies_.end() ? Reply{} : it->second;
}

std::vector<TestPeer::Recorded> TestPeer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

TestPeer::Recorded TestPeer::lastRequest() const {
  std::lock_guard lock(mutex_);
  if (requests_.empty()) throw std::runtime_error("no request recorded");
  return requests_.back();
}

size_t TestPeer::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

// Forgets the recorded requests only; scripted replies stay in place.
void TestPeer::clear() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

NeverAcceptingPort::NeverAcceptingPort() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  // Port 0 lets the system pick a free port, and a backlog of 0 keeps the queue of waiting
  // connections as short as the system allows.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 0) != 0)
    throw std::runtime_error("could not listen");
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  // getsockname has put the chosen port into `address`, which the connections below reuse as their
  // target.
  port_ = ntohs(address.sin_port);
  // Fill the accept queue; nothing is ever accepted, so later handshakes are not answered.
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because a connect that finds the queue full would otherwise hang the
    // constructor.
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Kept open until destruction, so that they go on holding their places in the queue.
    fillers_.push_back(filler);
  }
  ::usleep(100 * 1000);
}

NeverAcceptingPort::~NeverAcceptingPort() {
  for (int filler : fillers_) ::close(filler);
  if (listener_ >= 0) ::close(listener_);
}
