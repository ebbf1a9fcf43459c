#pragma once
// The demo marketplace started in-process on a free loopback port, with a cpp-httplib client and
// small helpers for its JSON requests. Used by the demo marketplace's net tests.

#include "demo_market.h"
#include "foundation/json_text.h"

#include <httplib.h>

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace demo_market_test {

namespace json = boost::json;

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
  httplib::Headers hiveAuth() const { return {{"Authorization", "Bearer " + market_->settings().hiveToken}}; }
  std::string hivePath(const std::string& tail) const {
    return "/hive/api/v2/farms/" + std::to_string(market_->settings().farmId) + tail;
  }

 private:
  std::unique_ptr<sim::DemoMarket> market_;
};

inline std::int64_t asInt(const json::value& v) { return v.to_number<std::int64_t>(); }
inline double asDouble(const json::value& v) { return v.to_number<double>(); }

}  // namespace demo_market_test
