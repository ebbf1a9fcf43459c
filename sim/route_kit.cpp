/*
 * Carries a request from raw body and headers to a reply. The readers of bodies, users and query
 * parameters return a usable value or throw HttpError, so a handler needs no error branches of its
 * own. That works only inside guarded, which catches the exception and sends it as a JSON error.
 * The JSON senders all end in the text version of sendJson, while large replies go out piece by
 * piece.
 */
#include "route_kit.h"

#include "http_error.h"
#include "foundation/json_text.h"
#include "json_access.h"
#include "market_state.h"

#include <boost/json.hpp>
#include <iostream>

namespace sim::route_kit {

namespace json = boost::json;

// HttpError has its own catch ahead of the general one, so that its status is kept. Other standard
// exceptions are also written to stderr with the method and path.
Handler guarded(Handler handler) {
  return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    try {
      handler(req, res);
    } catch (const HttpError& e) {
      sendError(res, e.status(), e.what());
    } catch (const std::exception& e) {
      std::cerr << "brimvale-demo-market: " << req.method << " " << req.path << " failed: " << e.what() << std::endl;
      sendError(res, 500, std::string("The demo marketplace failed: ") + e.what());
    }
  };
}

void sendJson(httplib::Response& res, std::string text, int status) {
  res.status = status;
  res.set_content(std::move(text), "application/json");
}

void sendJson(httplib::Response& res, const json::value& value, int status) {
  sendJson(res, json_text::write(value), status);
}

void sendError(httplib::Response& res, int status, const std::string& message) {
  sendJson(res, json::object{{"error", message}}, status);
}

// The sizes are added up first because the reply's length must be known before the first byte goes
// out. The list is held by a shared pointer that the callback owns, so the pieces live until the
// reply is finished.
void sendPieces(httplib::Response& res, std::vector<std::shared_ptr<const std::string>> pieces) {
  std::size_t total = 0;
  for (const auto& p : pieces) total += p->size();
  auto shared = std::make_shared<std::vector<std::shared_ptr<const std::string>>>(std::move(pieces));
  res.status = 200;
  res.set_content_provider(total, "application/json", [shared](size_t offset, size_t length, httplib::DataSink& sink) {
    // Write from the piece that holds offset, at most 1 MiB at a time.
    std::size_t skip = offset;
    // Each call finds its place from offset alone. With pieces of 10 and 5 bytes and offset 12,
    // the first piece is skipped, leaving skip = 2, and up to 3 bytes of the second are written.
    for (const auto& piece : *shared) {
      if (skip >= piece->size()) {
        skip -= piece->size();
        continue;
      }
      const std::size_t n = std::min({piece->size() - skip, length, std::size_t(1) << 20});
      return sink.write(piece->data() + skip, n);
    }
    // Reached only when offset lies at or past the end of all pieces; false ends the transfer.
    return false;
  });
}

std::string escapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      // Each character is replaced once, in a single pass, so the & of an entity just written is
      // not escaped again.
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The title is escaped here but bodyHtml is inserted as it stands, so callers must escape any
// plain text they put in it.
void sendHtml(httplib::Response& res, const std::string& title, const std::string& bodyHtml, int status) {
  std::string page =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + escapeHtml(title) +
      "</title><style>body{font-family:system-ui,sans-serif;background:#15141a;color:#eee;max-width:960px;margin:2em "
      "auto;padding:0 1em}a{color:#f63737}code,td{font-family:ui-monospace,monospace}table{border-collapse:collapse}"
      "td,th{border:1px solid #444;padding:4px 10px;text-align:left}h1{font-weight:600}.note{color:#8f889a}</style>"
      "</head><body><h1>" +
      escapeHtml(title) + "</h1>" + bodyHtml + "<p class=\"note\">brimvale demo marketplace</p></body></html>";
  res.status = status;
  res.set_content(std::move(page), "text/html; charset=utf-8");
}

json::value jsonBody(const httplib::Request& req) {
  // A body of nothing but white space counts as empty.
  if (req.body.find_first_not_of(" \t\r\n") == std::string::npos) return json::object{};
  try {
    return json_text::parse(req.body);
  } catch (const std::exception& e) {
    throw HttpError(400, std::string("The request body is not JSON (") + e.what() + ").");
  }
}

json::object objectBody(const httplib::Request& req) {
  json::value v = jsonBody(req);
  if (!v.is_object()) throw HttpError(400, "The request body must be a JSON object.");
  return std::move(v.get_object());
}

json::array arrayBody(const httplib::Request& req) {
  if (req.body.find_first_not_of(" \t\r\n") == std::string::npos)
    throw HttpError(400, "The request body must be a JSON list.");
  json::value v = jsonBody(req);
  if (!v.is_array()) throw HttpError(400, "The request body must be a JSON list.");
  return std::move(v.get_array());
}

// A token in the body takes precedence: if it is there but not a string, the request is refused
// and the query is not tried.
std::int64_t webUser(const httplib::Request& req, const json::object& body, const MarketState& state) {
  std::string token;
  if (const json::value* t = json_access::field(body, "token")) {
    if (!t->is_string()) throw HttpError(401, "The auth token must be a text.");
    token = std::string(t->get_string());
  } else if (req.has_param("token")) {
    token = req.get_param_value("token");
  }
  if (token.empty()) throw HttpError(401, "Sign in first: the request carries no auth token.");
  const auto user = state.userForToken(token);
  if (!user) throw HttpError(401, "The auth token is not valid; sign in again.");
  return *user;
}

std::int64_t v1User(const httplib::Request& req, const MarketState& state) {
  const std::string key = req.get_header_value("auth");
  if (key.empty()) throw HttpError(401, "The \"auth\" header with your API key is missing.");
  const auto user = state.userForApiKey(key);
  if (!user) throw HttpError(401, "The API key is not valid.");
  return *user;
}

std::int64_t queryNumber(const httplib::Request& req, const std::string& name, std::int64_t fallback, std::int64_t max) {
  if (!req.has_param(name.c_str())) return fallback;
  const std::string text = req.get_param_value(name.c_str());
  std::int64_t value = 0;
  // Twelve digits at most keep the value far below the 64-bit limit. Signs, spaces and an empty
  // value are refused.
  bool ok = !text.empty() && text.size() <= 12;
  for (char c : text) {
    ok = ok && c >= '0' && c <= '9';
    if (ok) value = value * 10 + (c - '0');
  }
  if (!ok) throw HttpError(400, "Query parameter \"" + name + "\" must be a whole number, not \"" + text + "\".");
  // A value that is too large is lowered, not refused: 5000 with a max of 1000 gives 1000. The
  // fallback is returned without this cap.
  return std::min(value, max);
}

// Compares text, so it expects a numeric address; the name "localhost" gives false. The last form
// is an IPv4 loopback address written as IPv6.
bool isLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

}  // namespace sim::route_kit
