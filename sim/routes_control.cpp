// The control endpoint, for reliability tests and demos; refused unless the caller is on loopback.
//   POST   /__control/faults  {"path", "method"?, "status"?, "body"?, "content_type"?, "delay_ms"?, "drop"?,
//                               "stall_after_bytes"?, "stall_ms"?, "drop_after_bytes"?, "count"?}
//   GET    /__control/faults  the scripted faults still waiting
//   DELETE /__control/faults  forget them
//   POST   /__control/reset   forget the faults and return the marketplace to its seeded state
//   POST   /__control/clock   {"advance_seconds": N}: move the marketplace's clock forward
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

namespace {

Handler loopbackOnly(Handler handler) {
  return guarded([handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    if (!isLoopback(req.remote_addr)) throw HttpError(403, "The control endpoint answers loopback callers only.");
    handler(req, res);
  });
}

}  // namespace

void addControlRoutes(httplib::Server& server, DemoMarket& market) {
  server.Post("/__control/faults", loopbackOnly([&market](const httplib::Request& req, httplib::Response& res) {
    const json::value body = jsonBody(req);
    // One fault, or a list of them.
    std::vector<FaultRule> rules;
    if (body.is_array()) {
      for (const auto& item : body.get_array()) {
        if (!item.is_object()) throw HttpError(400, "Every fault must be an object.");
        rules.push_back(FaultRule::fromJson(item.get_object()));
      }
    } else if (body.is_object()) {
      rules.push_back(FaultRule::fromJson(body.get_object()));
    } else {
      throw HttpError(400, "Send a fault object or a list of them.");
    }
    for (auto& rule : rules) market.faults().add(std::move(rule));
    sendJson(res, json::object{{"status", "ok"}, {"faults", market.faults().list()}});
  }));
  server.Get("/__control/faults", loopbackOnly([&market](const httplib::Request&, httplib::Response& res) {
    sendJson(res, json::object{{"faults", market.faults().list()}});
  }));
  server.Delete("/__control/faults", loopbackOnly([&market](const httplib::Request&, httplib::Response& res) {
    market.faults().clear();
    sendJson(res, json::object{{"status", "ok"}});
  }));
  server.Post("/__control/reset", loopbackOnly([&market](const httplib::Request&, httplib::Response& res) {
    market.faults().clear();
    market.state().reset();
    sendJson(res, json::object{{"status", "ok"}});
  }));
  server.Post("/__control/clock", loopbackOnly([&market](const httplib::Request& req, httplib::Response& res) {
    const json::object body = objectBody(req);
    const auto seconds = ja::integer(ja::field(body, "advance_seconds"));
    if (!seconds || *seconds < 0 || *seconds > 10LL * 365 * 86400)
      throw HttpError(400, "\"advance_seconds\" must be a whole number of seconds (0 to ten years).");
    market.state().advanceClock(*seconds);
    sendJson(res, json::object{{"status", "ok"}, {"now_ms", market.state().nowMs()}});
  }));
}

}  // namespace sim
