// The demo marketplace's account API: sign-in with and without the six-digit code.
#include "support/demo_market_harness.h"

using namespace demo_market_test;

// Signs in to a demo marketplace that each test starts for itself through a Harness, and checks
// the replies and the moment a token begins to work. A plain account's token is good at once,
// while an account with a code gets a token that the web API refuses until a second request brings
// that token together with the right code. Bad input must come back as an error object with the
// server still running. The last test reads the server's own list of answered requests instead of
// the replies alone.
TEST(DemoMarketAccount, PlainAccountSignsInWithoutCode) {
  Harness h;
  const Reply r = h.post("/api/v1/sign-in/email", json::object{{"email", "demo@brimvale.test"}, {"password", "demo-password"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.contentType, "application/json");
  ASSERT_TRUE(r.at("token").is_string());
  EXPECT_GE(r.at("token").as_string().size(), 32u);
  EXPECT_FALSE(r.at("mfaRequired").as_bool());
  // Using the token shows that it opens a session, which its length alone would not.
  EXPECT_EQ(h.web("/webapi/balances", std::string(r.at("token").as_string())).status, 200);
}

TEST(DemoMarketAccount, EverySignInGetsItsOwnToken) {
  Harness h;
  EXPECT_NE(h.signIn(), h.signIn());
}

TEST(DemoMarketAccount, EmailIsCaseInsensitive) {
  Harness h;
  const Reply r = h.post("/api/v1/sign-in/email", json::object{{"email", "Demo@Brimvale.TEST"}, {"password", "demo-password"}});
  EXPECT_EQ(r.status, 200) << r.body;
}

TEST(DemoMarketAccount, CodeAccountNeedsTheCodeBeforeTheTokenWorks) {
  Harness h;
  const Reply r = h.post("/api/v1/sign-in/email", json::object{{"email", "mfa@brimvale.test"}, {"password", "demo-password"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.at("mfaRequired").as_bool());
  const std::string token(r.at("token").as_string());
  // The token has been handed out but not yet confirmed, so it is answered like a wrong one.
  EXPECT_EQ(h.web("/webapi/balances", token).status, 401);

  const Reply wrong = h.post("/api/v1/sign-in/mfa", json::object{{"token", token}, {"activation_code", 654321}});
  EXPECT_EQ(wrong.status, 400);
  EXPECT_TRUE(wrong.at("error").is_string());
  // A wrong code neither opens the session nor spends the token: the same token is confirmed with
  // the right code below.
  EXPECT_EQ(h.web("/webapi/balances", token).status, 401);

  const Reply right = h.post("/api/v1/sign-in/mfa", json::object{{"token", token}, {"activation_code", 123456}});
  EXPECT_EQ(right.status, 200) << right.body;
  const Reply balances = h.web("/webapi/balances", token);
  ASSERT_EQ(balances.status, 200);
  // The user id ties the confirmed token to the account that signed in.
  EXPECT_EQ(asInt(balances.at("user_id")), 51877);
}

TEST(DemoMarketAccount, CodeWithLeadingZeroArrivesAsNumber) {
  auto settings = testSettings(50);
  // A JSON number cannot keep a leading zero, so a client that sends the code as a number sends
  // five digits, and they must still match the six-character text.
  settings.withCode.code = "012345";
  Harness h(settings);
  const Reply r = h.post("/api/v1/sign-in/email", json::object{{"email", "mfa@brimvale.test"}, {"password", "demo-password"}});
  const std::string token(r.at("token").as_string());
  EXPECT_EQ(h.post("/api/v1/sign-in/mfa", json::object{{"token", token}, {"activation_code", 12345}}).status, 200);
}

TEST(DemoMarketAccount, WrongPasswordIsA400WithReadableMessage) {
  Harness h;
  const Reply r = h.post("/api/v1/sign-in/email", json::object{{"email", "demo@brimvale.test"}, {"password", "nope"}});
  EXPECT_EQ(r.status, 400);
  ASSERT_TRUE(r.json.is_object());
  EXPECT_EQ(r.object().size(), 1u);  // the client shows the values of the error object joined
  EXPECT_EQ(r.at("error").as_string(), "Wrong e-mail or password.");
}

TEST(DemoMarketAccount, MalformedBodiesAre400NeverACrash) {
  Harness h;
  // Broken JSON, valid JSON of the wrong shape, a field of the wrong type and a missing password
  // must all end in the same kind of error.
  for (const std::string body : {"{", "[1,2]", "\"text\"", "{\"email\": 5}", "{\"email\": \"a@b.c\"}", "nonsense"}) {
    const Reply r = h.post("/api/v1/sign-in/email", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_TRUE(r.json.is_object() && r.object().contains("error")) << body << " -> " << r.body;
  }
  for (const std::string body : {"{", "{\"token\": \"x\"}", "{\"token\": \"x\", \"activation_code\": \"abc\"}"}) {
    const Reply r = h.post("/api/v1/sign-in/mfa", body);
    EXPECT_EQ(r.status, 400) << body;
  }
  // This body is well formed and only its token is unknown, hence 401 where the malformed ones
  // above got 400.
  const Reply unknown = h.post("/api/v1/sign-in/mfa", json::object{{"token", "unknown"}, {"activation_code", 123456}});
  EXPECT_EQ(unknown.status, 401);
  EXPECT_EQ(h.get("/").status, 200);  // still serving
}

// What tests watching a client see: each answered request with its status and the session token
// it carried, the sign-in with the token it handed out; the control endpoint's own requests left out.
TEST(DemoMarketAccount, AnsweredRequestsTellTheSessionTheyUsed) {
  Harness h;
  const std::string token = h.signIn();
  EXPECT_EQ(h.web("/webapi/balances", token).status, 200);
  EXPECT_EQ(h.get("/webapi/mc_data?token=" + token).status, 200);
  EXPECT_EQ(h.web("/webapi/marketplace/orders", "wrong").status, 401);
  // This request goes to the control endpoint and so is not among the five entries expected below.
  h.post("/__control/faults", json::object{{"path", "/webapi/balances"}, {"drop", true}});
  // The harness reports status 0 when no reply came.
  EXPECT_EQ(h.web("/webapi/balances", token).status, 0);
  const auto seen = h.market().requests().entries();
  // Sign-in, balances, mc_data, orders and the dropped balances make five; the assertion also
  // guards the indexing that follows.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].path, "/api/v1/sign-in/email");
  EXPECT_EQ(seen[0].issuedToken, token);
  // The sign-in carried no token of its own; the one it handed out is kept apart in issuedToken.
  EXPECT_EQ(seen[0].token, "");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].path, "/webapi/balances");
  EXPECT_EQ(seen[1].status, 200);
  EXPECT_EQ(seen[1].token, token);
  EXPECT_EQ(seen[2].token, token);  // from the query
  EXPECT_EQ(seen[3].status, 401);
  EXPECT_EQ(seen[3].token, "wrong");
  EXPECT_EQ(seen[3].issuedToken, "");
  EXPECT_EQ(seen[4].path, "/webapi/balances");
  EXPECT_EQ(seen[4].status, 0);  // dropped without a reply
}
