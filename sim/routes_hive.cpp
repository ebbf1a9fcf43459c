// HiveOS API: creating workers in the farm, and listing them. Bearer token and farm id required.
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

// Checks the bearer token and the farm in the path; gives the farm id.
std::int64_t authorisedFarm(const httplib::Request& req, const DemoMarket& market) {
  const std::string header = req.get_header_value("Authorization");
  if (header.rfind("Bearer ", 0) != 0 || header.substr(7) != market.settings().hiveToken)
    throw HttpError(401, "HiveOS: the bearer token is missing or not valid.");
  const std::string farm = req.matches[1];
  json::value farmValue(farm);
  const auto id = ja::integer(&farmValue, true);
  if (!id || *id != market.settings().farmId) throw HttpError(404, "HiveOS: farm " + farm + " not found.");
  return *id;
}

}  // namespace

void addHiveRoutes(httplib::Server& server, DemoMarket& market) {
  server.Post(R"(/hive/api/v2/farms/([^/]+)/workers/multi)",
              guarded([&market](const httplib::Request& req, httplib::Response& res) {
                const auto farm = authorisedFarm(req, market);
                const json::object body = objectBody(req);
                const json::value* data = ja::field(body, "data");
                if (!data || !data->is_array()) throw HttpError(400, "HiveOS: \"data\" must be a list of new workers.");
                const auto& list = data->get_array();
                if (list.empty() || list.size() > 100) throw HttpError(400, "HiveOS: create 1 to 100 workers at a time.");
                for (const auto& item : list) {
                  if (!item.is_object() || !ja::integer(ja::field(item.get_object(), "platform")))
                    throw HttpError(400, "HiveOS: every new worker needs a \"platform\" number.");
                }
                sendJson(res, market.state().createWorkers(farm, list));
              }));

  server.Get(R"(/hive/api/v2/farms/([^/]+)/workers)", guarded([&market](const httplib::Request& req, httplib::Response& res) {
    sendJson(res, market.state().listWorkers(authorisedFarm(req, market)));
  }));
}

}  // namespace sim
