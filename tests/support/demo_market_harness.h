#pragma once
// The demo marketplace started in-process on a free loopback port, with a cpp-httplib client and
// small helpers for its JSON requests. Used by the demo marketplace's net tests.

#include "demo_market.h"
#include "foundation/json_text.h"

#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace demo_market_test {

namespace json = boost::json;

// Whether a snapshot's server is open for bidding: online, not rented on demand, working properly
// and with a rental length; a missing key counts against it.
inline bool openForBidding(const json::object& server) {
  const auto flag = [&](const char* key) {
    const json::value* v = server.if_contains(key);
    return v && v->is_bool() && v->as_bool();
  };
  const json::value* length = server.if_contains("max_rental_length");
  return flag("online") && !flag("on_demand_rented") && flag("working_properly") && length && length->is_int64() &&
         length->as_int64() > 0;
}

inline sim::DemoSettings testSettings(std::size_t servers = 400) {
  sim::DemoSettings s;
  s.port = 0;
  s.servers = servers;
  s.deploySeconds = 30;
  s.threads = 16;
  return s;
}

struct Reply {
  int status = 0;  // 0: no reply (transport failure)
  std::string body;
  std::string contentType;
  json::value json;  // null when the body is not JSON

  const json::object& object() const { return json.as_object(); }
  const json::value& at(std::string_view key) const { return json.as_object().at(key); }
};

class Harness {
 public:
  explicit Harness(sim::DemoSettings settings = testSettings())
      : market_(std::make_unique<sim::DemoMarket>(std::move(settings))) {
    market_->start();
  }

  sim::DemoMarket& market() { return *market_; }
  sim::MarketState& state() { return market_->state(); }
  std::string url() const { return market_->baseUrl(); }

  std::unique_ptr<httplib::Client> client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", market_->port());
    c->set_connection_timeout(5);
    c->set_read_timeout(30);
    return c;
  }

  static Reply toReply(const httplib::Result& r) {
    Reply reply;
    if (!r) return reply;
    reply.status = r->status;
    reply.body = r->body;
    reply.contentType = r->get_header_value("Content-Type");
    boost::system::error_code ec;
    reply.json = json::parse(r->body, ec);
    if (ec) reply.json = nullptr;
    return reply;
  }

  Reply post(const std::string& path, const std::string& body, const httplib::Headers& headers = {}) {
    return toReply(client()->Post(path.c_str(), headers, body, "application/json"));
  }
  Reply post(const std::string& path, const json::value& body, const httplib::Headers& headers = {}) {
    return post(path, json_text::write(body), headers);
  }
  Reply get(const std::string& path, const httplib::Headers& headers = {}) {
    return toReply(client()->Get(path.c_str(), headers));
  }
  // A GET that carries a JSON body, as the client's token hook sends it.
  Reply getWithBody(const std::string& path, const json::value& body) {
    httplib::Request req;
    req.method = "GET";
    req.path = path;
    req.body = json_text::write(body);
    req.set_header("Content-Type", "application/json");
    return toReply(client()->send(req));
  }

  // Signs in the plain demo account (or the given one, passing its code) and gives the token.
  std::string signIn(const sim::DemoAccount& account) {
    const Reply r = post("/api/v1/sign-in/email", json::object{{"email", account.email}, {"password", account.password}});
    EXPECT_EQ(r.status, 200) << r.body;
    const std::string token(r.at("token").as_string());
    if (account.requiresCode) {
      const Reply code = post("/api/v1/sign-in/mfa",
                              json::object{{"token", token}, {"activation_code", std::stoll(account.code)}});
      EXPECT_EQ(code.status, 200) << code.body;
    }
    return token;
  }
  std::string signIn() { return signIn(market_->settings().plain); }

  // A web-API POST with the token in the body.
  Reply web(const std::string& path, const std::string& token, json::object body = {}) {
    body["token"] = token;
    return post(path, body);
  }
  // A v1 request with the API key header.
  httplib::Headers v1Key(const std::string& key = "demo-api-key") const { return {{"auth", key}}; }
  // The spot-auction snapshot as the marketplace serves it now, from where "get_flashbid" points
  // (on this same server; fetched without the key).
  json::object snapshot(const std::string& key = "demo-api-key") {
    const Reply where = get("/v1/get_flashbid", v1Key(key));
    EXPECT_EQ(where.status, 200) << where.body;
    if (where.status != 200) return {};
    const std::string address(where.at("v1_snapshot_url").as_string());
    EXPECT_EQ(address.rfind(url(), 0), 0u) << address;
    const Reply document = get(address.substr(url().size()));
    EXPECT_EQ(document.status, 200);
    return document.json.is_object() ? document.json.as_object() : json::object();
  }
  httplib::Headers hiveAuth() const { return {{"Authorization", "Bearer " + market_->settings().hiveToken}}; }
  std::string hivePath(const std::string& tail) const {
    return "/hive/api/v2/farms/" + std::to_string(market_->settings().farmId) + tail;
  }

 private:
  std::unique_ptr<sim::DemoMarket> market_;
};

// One plain TCP connection to the demo marketplace, written and read byte for byte, so a test
// can put several requests on the same connection, send exactly the bytes it wants and see
// exactly what comes back and when.
class RawConnection {
 public:
  explicit RawConnection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) close();
  }
  ~RawConnection() { close(); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool open() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool send(const std::string& bytes) {
    std::size_t sent = 0;
    while (open() && sent < bytes.size()) {
      const auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return open();
  }

  // Reads what arrives within the time (at most up to max bytes); stops early at the end of the
  // connection, which closed() then tells.
  std::string receive(std::chrono::milliseconds within, std::size_t max = std::string::npos) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (open() && out.size() < max) {
      if (!buffer_.empty()) {
        const std::size_t n = std::min(max - out.size(), buffer_.size());
        out += buffer_.substr(0, n);
        buffer_.erase(0, n);
        continue;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readMore(left)) break;
    }
    return out;
  }

  // One whole reply: the head up to the empty line and a body of its Content-Length. Interim
  // "100 Continue" replies are skipped. Nothing when the connection ends or the time runs out.
  struct RawReply {
    int status = 0;
    std::string head;
    std::string body;
    std::string header(const std::string& name) const {
      std::string lowerHead = head;
      for (char& c : lowerHead) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string key = "\r\n" + name + ":";
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const auto at = lowerHead.find(key);
      if (at == std::string::npos) return {};
      const auto start = head.find_first_not_of(' ', at + key.size());
      return head.substr(start, head.find("\r\n", start) - start);
    }
  };
  std::optional<RawReply> reply(std::chrono::milliseconds within = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    auto left = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    };
    for (;;) {
      while (buffer_.find("\r\n\r\n") == std::string::npos)
        if (left().count() <= 0 || !readMore(left())) return std::nullopt;
      RawReply r;
      const auto end = buffer_.find("\r\n\r\n") + 4;
      r.head = buffer_.substr(0, end);
      buffer_.erase(0, end);
      if (r.head.rfind("HTTP/1.1 ", 0) != 0) return std::nullopt;
      r.status = std::stoi(r.head.substr(9, 3));
      if (r.status == 100) continue;
      const std::string length = r.header("Content-Length");
      const std::size_t size = length.empty() ? 0 : std::stoul(length);
      while (buffer_.size() < size)
        if (left().count() <= 0 || !readMore(left())) return std::nullopt;
      r.body = buffer_.substr(0, size);
      buffer_.erase(0, size);
      return r;
    }
  }

  // Whether the other side closed the connection (waits up to the time for it).
  bool closedByPeer(std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (open()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (!readMore(left)) return peerClosed_;
    }
    return true;
  }

 private:
  bool readMore(std::chrono::milliseconds within) {
    pollfd pfd{fd_, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(std::max<long long>(within.count(), 1))) <= 0) return false;
    char chunk[16384];
    const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      peerClosed_ = true;
      close();
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buffer_;
  bool peerClosed_ = false;
};

// A request as bytes: the method, the path, extra header lines ("Name: value\r\n") and a body
// with its Content-Length.
inline std::string rawRequest(const std::string& method, const std::string& path, const std::string& body,
                              const std::string& extraHeaders = {}) {
  return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extraHeaders +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline std::int64_t asInt(const json::value& v) { return v.to_number<std::int64_t>(); }
inline double asDouble(const json::value& v) { return v.to_number<double>(); }

// A server the plain account can rent on demand in ORMIX: free, open for rentals, not its own.
inline json::object freeServer(Harness& h, const std::string& token, bool wantBitcoin = false) {
  const Reply r = h.web("/webapi/marketplace/servers", token);
  std::set<std::int64_t> mine;
  for (const auto& id : r.at("my_servers").as_array()) mine.insert(asInt(id));
  for (const auto& item : r.at("all_servers").as_array()) {
    const auto& s = item.as_object();
    const auto* rented = s.if_contains("rented");
    const auto* coins = s.if_contains("allowed_coins");
    if (!rented || rented->as_bool() || !coins || asInt(s.at("mrl")) == 0 || mine.count(asInt(s.at("id")))) continue;
    if (!s.at("price").as_object().contains("spot")) continue;
    std::set<std::string> allowed;
    for (const auto& c : coins->as_array()) allowed.insert(std::string(c.as_string()));
    if (!allowed.count("ORMIX-Blockchain")) continue;
    if (wantBitcoin && !allowed.count("bitcoin")) continue;
    return s;
  }
  ADD_FAILURE() << "no free server";
  return {};
}

inline json::object orderBody(const json::object& server, const std::string& type = "on-demand") {
  json::object body;
  body["currency"] = "ORMIX-Blockchain";
  body["image"] = "ormixlabs/jupyter:ubuntu24.04-v2";
  body["ports"] = json::object{{"22", "tcp"}, {"8888", "http"}};
  body["env"] = json::object{{"JUPYTER_TOKEN", "secret-token"}};
  body["type"] = type;
  body["renting_server"] = server.at("id");
  body["remember_password"] = false;
  if (type == "spot") {
    body["spotprice"] = "100000";
  } else {
    body["required_price"] = server.at("price").as_object().at("on_demand").as_object().at("ORMIX-Blockchain");
  }
  return body;
}

}  // namespace demo_market_test
