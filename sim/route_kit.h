#pragma once
// What every route of the demo marketplace shares: JSON and HTML replies, request bodies, the
// three ways a caller is identified, and the guard that turns refusals and surprises into replies.

#include <httplib.h>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class MarketState;

namespace route_kit {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Runs the handler; an HttpError becomes its status with {"error": message}, anything else a 500.
Handler guarded(Handler handler);

void sendJson(httplib::Response& res, std::string text, int status = 200);
void sendJson(httplib::Response& res, const boost::json::value& value, int status = 200);
void sendError(httplib::Response& res, int status, const std::string& message);
// A reply made of shared pieces (the big feeds), sent without copying them.
void sendPieces(httplib::Response& res, std::vector<std::shared_ptr<const std::string>> pieces);
void sendHtml(httplib::Response& res, const std::string& title, const std::string& bodyHtml, int status = 200);
std::string escapeHtml(const std::string& text);

// The body as JSON: an empty body gives an empty object; a malformed one is a 400.
boost::json::value jsonBody(const httplib::Request& req);
// The body as a JSON object (400 otherwise).
boost::json::object objectBody(const httplib::Request& req);
// The body as a JSON list (400 otherwise).
boost::json::array arrayBody(const httplib::Request& req);

// The signed-in user of a web-API request: "token" in the body, or the query parameter "token".
std::int64_t webUser(const httplib::Request& req, const boost::json::object& body, const MarketState& state);
// The user of a v1 request: its "auth" header holds an account's API key.
std::int64_t v1User(const httplib::Request& req, const MarketState& state);

// A non-negative whole-number query parameter, or the fallback when it is absent (400 when malformed).
std::int64_t queryNumber(const httplib::Request& req, const std::string& name, std::int64_t fallback, std::int64_t max);

bool isLoopback(const std::string& address);

}  // namespace route_kit
}  // namespace sim
