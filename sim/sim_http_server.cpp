/*
 * Serves each accepted socket from start to finish on one pool thread: an optional TLS handshake,
 * then a keep-alive loop that reads requests through a ConnectionStream and hands them to httplib.
 * Because the thread stays with its connection, a thread-local pointer is enough for the static
 * drop and cut methods to find the stream being served. They do nothing on a thread that has no
 * connection.
 */
#include "sim_http_server.h"

#include "connection_stream.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace sim {

namespace {

thread_local ConnectionStream* currentConnection = nullptr;

struct CurrentConnection {
  explicit CurrentConnection(ConnectionStream* s) { currentConnection = s; }
  ~CurrentConnection() { currentConnection = nullptr; }
};

}  // namespace

SimHttpServer::SimHttpServer(SSL_CTX* tls, int threads) : tls_(tls) {
  // httplib takes ownership of the pool. A connection holds its worker until it closes, so the
  // thread count also limits how many connections are served at once.
  new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  set_keep_alive_max_count(100);
}

void SimHttpServer::dropCurrentConnection() {
  if (currentConnection) currentConnection->drop();
}

bool SimHttpServer::currentConnectionDropped() { return currentConnection && currentConnection->dropped(); }

void SimHttpServer::cutCurrentReply(const ReplyCut& cut) {
  if (currentConnection) currentConnection->cutReply(cut);
}

bool SimHttpServer::process_and_close_socket(socket_t sock) {
  using std::chrono::milliseconds;
  // Seconds and microseconds are joined into milliseconds: 5 s and 250000 us give 5250 ms.
  const milliseconds readTimeout(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000);
  const milliseconds writeTimeout(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000);
  SSL* ssl = nullptr;
  if (tls_) {
    timeval tv{static_cast<time_t>(read_timeout_sec_), static_cast<suseconds_t>(read_timeout_usec_)};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ssl = SSL_new(tls_);
    if (!ssl || SSL_set_fd(ssl, sock) != 1 || SSL_accept(ssl) != 1) {
      // SSL_free leaves the descriptor open, so the socket is closed separately here.
      if (ssl) SSL_free(ssl);
      ++failedHandshakes_;
      ::shutdown(sock, SHUT_RDWR);
      ::close(sock);
      return false;
    }
  }
  bool ok = false;
  bool dropped = false;
  {
    const auto stopped = [this] { return svr_sock_ == INVALID_SOCKET; };
    ConnectionStream stream(sock, ssl, readTimeout, writeTimeout, payload_max_length_, stopped);
    // Declared after the stream and so destroyed before it: the thread-local pointer never
    // outlives what it points to.
    CurrentConnection current(&stream);
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
      if (!stream.waitForRequest(milliseconds(keep_alive_timeout_sec_ * 1000))) break;
      stream.beginRequest();
      bool connectionClosed = false;
      // The second argument asks httplib to close after this reply. With a limit of 100, that is
      // the hundredth request, where left is 1.
      ok = process_request(stream, left == 1 || stopped(), connectionClosed, [&stream](httplib::Request& req) {
        stream.receiveBody(req);
        // Replies are sent uncompressed: the big feeds go over loopback, where compressing costs more
        // time than it saves.
        req.headers.erase("Accept-Encoding");
      });
      if (!stream.finishRequest() || !ok || connectionClosed) break;
    }
    dropped = stream.dropped();
    // A dropped connection gets no TLS closing message, so the client does not see an orderly end.
    if (ssl && !dropped) SSL_shutdown(ssl);
  }
  if (ssl) SSL_free(ssl);
  if (!dropped) ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace sim
