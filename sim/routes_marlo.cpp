// MARLO coin lending: the market's open offers, the user's own offers and history, lease and cancel.
#include "demo_market.h"
#include "http_error.h"
#include "route_kit.h"
#include "routes.h"

#include <boost/json.hpp>

namespace sim {

namespace json = boost::json;
using namespace route_kit;

// The handlers keep a reference to the market's state, so the market must outlive the server's use
// of these routes. Each one reads the body before it asks who the user is, because webUser looks
// into that body.
void addMarloRoutes(httplib::Server& server, DemoMarket& market) {
  MarketState& state = market.state();

  server.Post("/marlo-api/marlo/offers/?", guarded([&state](const httplib::Request& req, httplib::Response& res) {
    const json::object body = objectBody(req);
    // The user is not kept: the market's open offers take only a page, so nothing here depends on
    // who asks.
    webUser(req, body, state);
    const auto limit = queryNumber(req, "limit", 100, 500);
    const auto offset = queryNumber(req, "offset", 0, 1000000000);
    sendJson(res, state.marketOffers(limit, offset));
  }));

  server.Post("/marlo-api/marlo/user/offers/?", guarded([&state](const httplib::Request& req, httplib::Response& res) {
    const json::object body = objectBody(req);
    const auto user = webUser(req, body, state);
    const auto limit = queryNumber(req, "limit", 5, 500);
    const auto offset = queryNumber(req, "offset", 0, 1000000000);
    const std::string type = req.has_param("offers_type") ? req.get_param_value("offers_type") : "";
    // A missing and an empty "offers_type" both pass and ask for the list without history.
    // "history" turns the last argument true, and another value, such as "open", ends in a 400
    // before the offers are read.
    if (!type.empty() && type != "history")
      throw HttpError(400, "Query parameter \"offers_type\" can only be \"history\".");
    sendJson(res, state.userOffers(user, limit, offset, type == "history"));
  }));

  server.Post(R"(/marlo-api/marlo/user/offers/lease/([^/]+))",
              guarded([&state](const httplib::Request& req, httplib::Response& res) {
                const json::object body = objectBody(req);
                // The offer id is the last path segment, handed on as text and not parsed here.
                sendJson(res, state.leaseOffer(webUser(req, body, state), req.matches[1]));
              }));

  server.Post(R"(/marlo-api/marlo/user/offers/cancel/([^/]+))",
              guarded([&state](const httplib::Request& req, httplib::Response& res) {
                const json::object body = objectBody(req);
                sendJson(res, state.cancelOffer(webUser(req, body, state), req.matches[1]));
              }));
}

}  // namespace sim
