// v1 API: where the spot-auction snapshot is, the snapshot itself, batch orders and order edits.
// Identified by the account's API key in the "auth" header; the snapshot needs nothing.
#include "demo_market.h"
#include "route_kit.h"
#include "routes.h"

#include <boost/json.hpp>

namespace sim {

namespace json = boost::json;
using namespace route_kit;

void addV1Routes(httplib::Server& server, DemoMarket& market) {
  MarketState& state = market.state();

  server.Get("/v1/get_flashbid", guarded([&market, &state](const httplib::Request& req, httplib::Response& res) {
    v1User(req, state);
    // The snapshot is served by this same server, under the address the client used to reach it.
    std::string base = market.baseUrl();
    if (const std::string host = req.get_header_value("Host"); !host.empty())
      base = std::string(market.settings().tls ? "https" : "http") + "://" + host;
    const std::string url = base + "/v1/flashbid/snapshot/" + std::to_string(state.snapshotVersion()) + ".json";
    sendJson(res, json::object{{"status", "ok"}, {"code", 0}, {"v1_snapshot_url", url}});
  }));

  server.Get(R"(/v1/flashbid/snapshot/(\d+)\.json)", guarded([&state](const httplib::Request&, httplib::Response& res) {
    sendPieces(res, state.snapshot());
  }));

  server.Post("/v1/create_flashbid_orders", guarded([&state](const httplib::Request& req, httplib::Response& res) {
    const auto user = v1User(req, state);
    sendJson(res, state.createFlashbidOrders(user, arrayBody(req)));
  }));

  server.Post("/v1/edit_flashbid_orders", guarded([&state](const httplib::Request& req, httplib::Response& res) {
    const auto user = v1User(req, state);
    sendJson(res, state.editFlashbidOrders(user, arrayBody(req)));
  }));
}

}  // namespace sim
