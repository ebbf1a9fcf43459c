// Requests that change state go out exactly once, over real loopback HTTP: a peer that takes the
// request and closes the connection without a reply gets it once, and the failure says the peer
// may have acted; failures before the request could arrive, and whole refusals, say it did not.

#include "infrastructure/net/api_client.h"
#include "support/closing_peer.h"
#include "support/qt_wait.h"
#include "support/transport_defaults_guard.h"
#include "support/test_peer.h"

#include <QSslCertificate>
#include <boost/json.hpp>
#include <gtest/gtest.h>

using test_support::await;
using namespace std::chrono_literals;
using K = TransportException::Kind;

namespace {

// Sends requests through ApiClient to peers that drop, stall, refuse or redirect, and checks how
// often each arrives and what the failure says. The helpers carry each test: changing builds a
// request marked as changing state, clientFor builds the client, and outcomeOf runs the send and
// folds a reply or a TransportException into this struct. After a send either response or kind is
// set. The unknown flag is the point of interest, for it tells the caller whether the peer may
// have acted. Transport defaults must be set before the client is built.
struct Outcome {
  std::optional<HttpResponse> response;
  std::optional<K> kind;
  bool unknown = false;
  QString message;
};

// Only TransportException is turned into an outcome; another exception type leaves this function
// and fails the test.
Outcome outcomeOf(QCoro::Task<HttpResponse>&& task) {
  Outcome outcome;
  try {
    outcome.response = await(std::move(task));
  } catch (const TransportException& e) {
    outcome.kind = e.kind();
    outcome.unknown = e.outcomeUnknown();
    outcome.message = e.message();
  }
  return outcome;
}

// The body holds no token, since the client adds it on sending. Tests alter the returned request
// where they need a read or an extra header.
HttpRequest changing(const QString& url, boost::json::value body = boost::json::object{{"renting_server", 20001}}) {
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.body = std::move(body);
  request.changesState = true;
  return request;
}

// The endpoints go straight to the client, so the process-wide current ones stay untouched and
// need no restoring.
ApiClient clientFor(const QString& base) {
  return ApiClient([] { return std::optional<QString>(QStringLiteral("T")); }, Endpoints::forMarketUrl(base));
}


TEST(SendOnceTest, APeerThatActsAndDropsTheConnectionGetsTheRequestOnce) {
  ClosingPeer peer;
  auto api = clientFor(peer.baseUrl());
  const Outcome outcome = outcomeOf(api.client()->send(changing(peer.baseUrl() + "/webapi/create_order")));
  EXPECT_FALSE(outcome.response);
  EXPECT_TRUE(outcome.unknown) << "the peer may have acted: " << outcome.message.toStdString();
  EXPECT_EQ(outcome.kind, K::ConnectionError) << outcome.message.toStdString();
  // Stops the test unless exactly one request arrived, as front() below needs one.
  ASSERT_EQ(peer.requestCount(), 1u) << "a request that changes state was sent again";
  // What went out is the request as described: the body with the token, the JSON headers.
  const std::string request = peer.requests().front();
  EXPECT_NE(request.find("POST /webapi/create_order HTTP/1.1"), std::string::npos) << request;
  // Compared as text, so this also fixes that the token comes after the caller's own fields.
  EXPECT_NE(request.find(R"({"renting_server":20001,"token":"T"})"), std::string::npos) << request;
  EXPECT_NE(request.find("content-type: application/json"), std::string::npos) << request;
}

TEST(SendOnceTest, ARequestThatReadsMayGoAgainWhereOneThatChangesStateMayNot) {
  // Why the two are sent differently: Qt's HTTP layer sends a request again by itself when the
  // connection closes before any reply. A read may; an order would be placed twice.
  ClosingPeer peer;
  auto api = clientFor(peer.baseUrl());
  HttpRequest read = changing(peer.baseUrl() + "/webapi/marketplace/orders");
  // The method and body stay as they were, so the flag is what selects the other way of sending.
  read.changesState = false;
  // The outcome is dropped on purpose: this peer gives no reply, and the number of requests is
  // what counts.
  outcomeOf(api.client()->send(std::move(read)));
  EXPECT_GE(peer.requestCount(), 2u) << "the reading transport is expected to retry once";
}

TEST(SendOnceTest, WhatAFailureSaysOfThePeersAction) {
  TransportDefaultsGuard guard;
  // The limit of 400 ms lies well below the 1500 ms pauses scripted below, so those replies run
  // into it. The guard puts the defaults back when the test ends.
  ApiClient::setDefaultIdleTimeout(400ms);
  TestPeer peer;
  TestPeer elsewhere;
  struct Case {
    const char* name;
    TestPeer::Reply reply;
    std::optional<K> kind;  // nothing: a success
    bool unknown;
  };
  TestPeer::Reply cut;
  cut.body = R"({"status":"completed","error":""})";
  // The body has 33 bytes but 200 are announced. What arrives is complete JSON by itself, and must
  // still count as a broken reply.
  cut.announcedLength = 200;
  TestPeer::Reply stalled;
  stalled.body = R"({"status":"ok"})";
  stalled.delay = 1500ms;
  TestPeer::Reply silentAfterHead;
  silentAfterHead.body = std::string(40, ' ') + R"({"status":"ok"})";
  // The 55 bytes go out in pieces of 10 with a pause between them, so the reply has begun when the
  // idle limit strikes.
  silentAfterHead.pieceBytes = 10;
  silentAfterHead.pieceDelay = 1500ms;
  silentAfterHead.contentType = "application/octet-stream";
  // Status 307 asks for the same method and body at the new address, so following it would place
  // the order with a second peer.
  TestPeer::Reply redirect{307, ""};
  redirect.headers = {{"Location", elsewhere.baseUrl().toStdString() + "/webapi/create_order"}};
  // The kind alone does not settle whether the peer acted: K::Other stands for an unreadable 2xx
  // reply, where it may have, and for a redirect, where it did not. A whole error reply, even a
  // 500, counts as known.
  const std::vector<Case> cases = {
      {"a whole reply", {200, R"({"status":"completed","error":"","order_id":7})"}, std::nullopt, false},
      {"a refusal with its reason", {409, R"({"error":"Server 20001 is already rented."})"}, K::BadResponse, false},
      {"a server error", {500, R"({"error":"the database is down"})"}, K::BadResponse, false},
      {"a 2xx reply that is not JSON", {200, R"({"status":"completed",)"}, K::Other, true},
      {"a reply cut short", cut, K::ConnectionError, true},
      {"no reply within the idle time", stalled, K::ReceiveTimeout, true},
      {"a head and then silence", silentAfterHead, K::ReceiveTimeout, true},
      {"a redirect", redirect, K::Other, false},
  };
  auto api = clientFor(peer.baseUrl());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts the count again, so that the check for one request applies to this case alone.
    peer.clear();
    peer.scriptOnce("/webapi/create_order", c.reply);
    const Outcome outcome = outcomeOf(api.client()->send(changing(peer.baseUrl() + "/webapi/create_order")));
    EXPECT_EQ(outcome.kind, c.kind) << outcome.message.toStdString();
    EXPECT_EQ(outcome.unknown, c.unknown) << outcome.message.toStdString();
    EXPECT_EQ(peer.requestCount(), 1u);
    if (!c.kind) {
      ASSERT_TRUE(outcome.response);
      EXPECT_EQ(outcome.response->json().at("order_id").as_int64(), 7);
    }
  }
  EXPECT_EQ(elsewhere.requestCount(), 0u) << "a redirect of a request that changes state is never followed";
}

TEST(SendOnceTest, FailuresBeforeTheRequestCouldArriveAreKnown) {
  TransportDefaultsGuard guard;
  ApiClient::setDefaultConnectTimeout(400ms);
  // The peer is created to obtain a port number and destroyed at the end of the block, which
  // leaves a port where nothing listens.
  int closedPort = 0;
  {
    TestPeer gone;
    closedPort = gone.port();
  }
  // Has to live until the loop is done, or its port would refuse the connection instead of leaving
  // it waiting.
  NeverAcceptingPort silent;
  struct Case {
    const char* name;
    QString url;
    K kind;
    QString message;
  };
  const std::vector<Case> cases = {
      {"nothing listens", QStringLiteral("http://127.0.0.1:%1/webapi/create_order").arg(closedPort), K::ConnectionError,
       QStringLiteral("Connection refused")},
      {"the connection is never accepted", QStringLiteral("http://127.0.0.1:%1/webapi/create_order").arg(silent.port()),
       K::ConnectionTimeout, QStringLiteral("connection timed out")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto api = clientFor(c.url);
    const Outcome outcome = outcomeOf(api.client()->send(changing(c.url)));
    EXPECT_EQ(outcome.kind, c.kind) << outcome.message.toStdString();
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_FALSE(outcome.unknown) << "nothing can have reached the peer";
  }
}

TEST(SendOnceTest, TheLimitsOfTheReadingTransportHold) {
  TransportDefaultsGuard guard;
  ApiClient::setDefaultMaxBodyBytes(4096);
  TestPeer peer;
  auto api = clientFor(peer.baseUrl());
  // A header value with a line break never leaves, on either transport.
  HttpRequest split = changing(peer.baseUrl() + "/webapi/create_order");
  // The line break would end the "auth" header and start a second one, so the request is refused
  // before a connection carries anything.
  split.headers = {{"auth", "key\r\nX-Injected: 1"}};
  const Outcome refused = outcomeOf(api.client()->send(std::move(split)));
  EXPECT_EQ(refused.kind, K::Other);
  EXPECT_FALSE(refused.unknown);
  EXPECT_EQ(peer.requestCount(), 0u);
  // A body past the limit is cut off; the peer answered, so it may have acted.
  peer.scriptOnce("/webapi/create_order", {200, R"({"padding":")" + std::string(8000, 'x') + "\"}"});
  const Outcome big = outcomeOf(api.client()->send(changing(peer.baseUrl() + "/webapi/create_order")));
  EXPECT_EQ(big.kind, K::Other);
  EXPECT_TRUE(big.message.contains(QStringLiteral("larger than 4096 bytes"))) << big.message.toStdString();
  // Same kind as the refused header above, but the opposite answer, because this request did reach
  // the peer.
  EXPECT_TRUE(big.unknown);
}

TEST(SendOnceTest, OverTlsTheCertificateIsCheckedAndExtraRootsAreTrusted) {
  TestPeer secure(TestPeer::Mode::Tls);
  const QString url = secure.baseUrl() + "/webapi/create_order";
  {
    auto untrusting = clientFor(secure.baseUrl());
    const Outcome outcome = outcomeOf(untrusting.client()->send(changing(url)));
    EXPECT_EQ(outcome.kind, K::BadCertificate) << outcome.message.toStdString();
    EXPECT_FALSE(outcome.unknown) << "the handshake comes before the request";
    EXPECT_EQ(secure.requestCount(), 0u);
  }
  // The client takes the extra roots when it is built, so the default is needed for the next line
  // alone. Clearing it straight afterwards keeps later clients from trusting this certificate, and
  // the send below still succeeds.
  ApiClient::setDefaultTrustedCertificates(QSslCertificate::fromData(secure.certificatePem()));
  auto trusting = clientFor(secure.baseUrl());
  ApiClient::setDefaultTrustedCertificates({});
  secure.scriptOnce("/webapi/create_order", {200, R"({"status":"completed","error":""})"});
  const Outcome outcome = outcomeOf(trusting.client()->send(changing(url)));
  ASSERT_TRUE(outcome.response) << outcome.message.toStdString();
  // The failed handshake above left no request behind, so the count is one for the trusted send.
  EXPECT_EQ(secure.requestCount(), 1u);
}

}  // namespace
