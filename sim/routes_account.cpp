// Account API: sign-in with e-mail and password, and the six-digit code.
#include "demo_market.h"
#include "http_error.h"
#include "json_access.h"
#include "route_kit.h"
#include "routes.h"

#include <boost/json.hpp>

namespace sim {

namespace json = boost::json;
namespace ja = json_access;
using namespace route_kit;

// Signing in takes up to two calls: the first returns a token and says whether a code is needed,
// and the second sends that token back with the code. The handlers hold market by reference, so it
// must outlive the server.
void addAccountRoutes(httplib::Server& server, DemoMarket& market) {
  server.Post("/api/v1/sign-in/email", guarded([&market](const httplib::Request& req, httplib::Response& res) {
    const json::object body = objectBody(req);
    const auto email = ja::text(ja::field(body, "email"));
    const auto password = ja::text(ja::field(body, "password"));
    if (!email || email->empty()) throw HttpError(400, "Enter your e-mail.");
    if (!password || password->empty()) throw HttpError(400, "Enter your password.");
    const auto result = market.state().signIn(*email, *password);
    sendJson(res, json::object{{"token", result.token}, {"mfaRequired", result.mfaRequired}});
  }));

  server.Post("/api/v1/sign-in/mfa", guarded([&market](const httplib::Request& req, httplib::Response& res) {
    const json::object body = objectBody(req);
    const auto token = ja::text(ja::field(body, "token"));
    if (!token || token->empty()) throw HttpError(400, "The sign-in token is missing.");
    const auto code = ja::integer(ja::field(body, "activation_code"), true);
    // The code is handled as a number, so six digits means 0 to 999999.
    if (!code || *code < 0 || *code > 999999) throw HttpError(400, "The code must be six digits.");
    // No result is read here: unless verifyCode throws, the reply is ok, and an exception becomes
    // an error reply through guarded.
    market.state().verifyCode(*token, *code);
    sendJson(res, json::object{{"status", "ok"}});
  }));
}

}  // namespace sim
