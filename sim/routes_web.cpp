// Web API: servers, mining estimates, coin prices, balances, orders and their actions. The user is
// identified by the auth token in the JSON body (or the "token" query parameter).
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

// The handlers hold a reference to the market's state, so the market must outlive them. Most
// follow one order: read the body, find the user from it, then ask the state.
void addWebRoutes(httplib::Server& server, DemoMarket& market) {
  MarketState& state = market.state();

  server.Post("/webapi/marketplace/servers", guarded([&state](const httplib::Request& req, httplib::Response& res) {
    const json::object body = objectBody(req);
    const auto user = webUser(req, body, state);
    auto reply = state.servers(user);
    // The opening text is the same for each reply, so it is made once and shared.
    static const auto head = std::make_shared<const std::string>("{\"status\":\"ok\",\"all_servers\":");
    // The reply is a list of shared text pieces: the opening, the server list's pieces, then the
    // tail. Only pointers are copied, so the large server list is not joined anew for each
    // request.
    ServerCatalog::Pieces pieces{head};
    pieces.insert(pieces.end(), reply.allServers.begin(), reply.allServers.end());
    // The user's own servers are spliced in as they are, so they must already be JSON text. This
    // piece also closes the object opened by the first one.
    pieces.push_back(std::make_shared<const std::string>(",\"my_servers\":" + reply.myServers + "}"));
    sendPieces(res, std::move(pieces));
  }));

  // One handler serves both GET and POST. The user is looked up but not used, as the estimates are
  // the same for everyone.
  const auto mcData = guarded([&state](const httplib::Request& req, httplib::Response& res) {
    const json::object body = objectBody(req);
    webUser(req, body, state);
    sendJson(res, state.mcDataBody());
  });
  server.Get("/webapi/mc_data", mcData);
  server.Post("/webapi/mc_data", mcData);

  server.Post("/webapi/coins/usd/prices", guarded([&state](const httplib::Request& req, httplib::Response& res) {
    const json::object body = objectBody(req);
    webUser(req, body, state);
    sendJson(res, state.pricesBody());
  }));

  server.Post("/webapi/balances", guarded([&state](const httplib::Request& req, httplib::Response& res) {
    const json::object body = objectBody(req);
    sendJson(res, state.balancesBody(webUser(req, body, state)));
  }));

  server.Post("/webapi/marketplace/orders", guarded([&state](const httplib::Request& req, httplib::Response& res) {
    const json::object body = objectBody(req);
    sendJson(res, state.ordersBody(webUser(req, body, state)));
  }));

  server.Post("/webapi/create_order", guarded([&state](const httplib::Request& req, httplib::Response& res) {
    const json::object body = objectBody(req);
    // The whole body goes on to createOrder; no order field is checked here.
    sendJson(res, state.createOrder(webUser(req, body, state), body));
  }));

  server.Post("/webapi/marketplace/cancel_order", guarded([&state](const httplib::Request& req, httplib::Response& res) {
    const json::object body = objectBody(req);
    const auto user = webUser(req, body, state);
    // The true flag also accepts an id sent as text, which the farm check of the HiveOS routes
    // relies on too. An id that cannot be read as an integer gives a 400 before any order is
    // touched.
    const auto id = ja::integer(ja::field(body, "id"), true);
    if (!id) throw HttpError(400, "\"id\" must be the id of the order to cancel.");
    sendJson(res, state.cancelOrder(user, *id));
  }));

  server.Post("/webapi/marketplace/reset_container", guarded([&state](const httplib::Request& req, httplib::Response& res) {
    const json::object body = objectBody(req);
    const auto user = webUser(req, body, state);
    // The order is named by "order_id" here, but by "id" when cancelling.
    const auto id = ja::integer(ja::field(body, "order_id"), true);
    if (!id) throw HttpError(400, "\"order_id\" must be the id of the order to restart.");
    sendJson(res, state.resetContainer(user, *id));
  }));
}

}  // namespace sim
