// HiveOS API: creating workers in the farm, and listing them. Checked as HiveOS checks them:
// the bearer token first (401), then the farm (404), then the body (400 when it is not JSON, 422
// with the failing fields when it is not a list of new workers). Refusals have HiveOS's shape,
// {"code": status, "message": text} (and "errors" for 422), not the marketplace's {"error": ...}.
#include "demo_market.h"
#include "foundation/json_text.h"
#include "http_error.h"
#include "json_access.h"
#include "route_kit.h"
#include "routes.h"

#include <boost/json.hpp>
#include <iostream>

namespace sim {

namespace json = boost::json;
namespace ja = json_access;
using namespace route_kit;

namespace {

// A refusal with the fields that failed, as HiveOS reports its validation errors.
class HiveInvalid : public HttpError {
 public:
  explicit HiveInvalid(json::object errors)
      : HttpError(422, "The given data was invalid."), errors_(std::move(errors)) {}
  const json::object& errors() const { return errors_; }

 private:
  json::object errors_;
};

void sendHiveError(httplib::Response& res, int status, const std::string& message, const json::object* errors = nullptr) {
  json::object body{{"code", status}, {"message", message}};
  if (errors) body["errors"] = *errors;
  sendJson(res, body, status);
}

Handler hiveGuarded(Handler handler) {
  return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    try {
      handler(req, res);
    } catch (const HiveInvalid& e) {
      sendHiveError(res, e.status(), e.what(), &e.errors());
    } catch (const HttpError& e) {
      sendHiveError(res, e.status(), e.what());
    } catch (const std::exception& e) {
      // The message names the failure only: request bodies and replies hold worker passwords.
      std::cerr << "brimvale-demo-market: " << req.method << " " << req.path << " failed: " << e.what() << std::endl;
      sendHiveError(res, 500, "Server Error");
    }
  };
}

// Checks the bearer token and the farm in the path; gives the farm id.
std::int64_t authorisedFarm(const httplib::Request& req, const DemoMarket& market) {
  const std::string header = req.get_header_value("Authorization");
  if (header.rfind("Bearer ", 0) != 0 || header.substr(7) != market.settings().hiveToken)
    throw HttpError(401, "Unauthenticated.");
  const std::string farm = req.matches[1];
  json::value farmValue(farm);
  const auto id = ja::integer(&farmValue, true);
  if (!id || *id != market.settings().farmId) throw HttpError(404, "Farm not found.");
  return *id;
}

// The new workers of a workers/multi body: {"data": [{"platform": integer}, ...]}, 1 to 100.
const json::array& newWorkers(const json::value& body) {
  const json::value* data = body.is_object() ? ja::field(body.get_object(), "data") : nullptr;
  if (!data) throw HiveInvalid(json::object{{"data", json::array{"The data field is required."}}});
  if (!data->is_array()) throw HiveInvalid(json::object{{"data", json::array{"The data must be an array."}}});
  const auto& list = data->get_array();
  if (list.empty() || list.size() > 100)
    throw HiveInvalid(json::object{{"data", json::array{"The data must have between 1 and 100 items."}}});
  json::object errors;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string key = "data." + std::to_string(i) + ".platform";
    const json::value* platform = list[i].is_object() ? ja::field(list[i].get_object(), "platform") : nullptr;
    if (!platform) errors[key] = json::array{"The " + key + " field is required."};
    else if (!platform->is_int64() && !platform->is_uint64()) errors[key] = json::array{"The " + key + " must be an integer."};
  }
  if (!errors.empty()) throw HiveInvalid(std::move(errors));
  return list;
}

}  // namespace

void addHiveRoutes(httplib::Server& server, DemoMarket& market) {
  server.Post(R"(/hive/api/v2/farms/([^/]+)/workers/multi)",
              hiveGuarded([&market](const httplib::Request& req, httplib::Response& res) {
                const auto farm = authorisedFarm(req, market);
                // A body that is not sent as JSON is not read as JSON: its fields are missing.
                json::value body = json::object{};
                if (req.get_header_value("Content-Type").rfind("application/json", 0) == 0 &&
                    req.body.find_first_not_of(" \t\r\n") != std::string::npos) {
                  try {
                    body = json_text::parse(req.body);
                  } catch (const std::exception&) {
                    throw HttpError(400, "Malformed JSON.");
                  }
                }
                sendJson(res, market.state().createWorkers(farm, newWorkers(body)));
              }));

  server.Get(R"(/hive/api/v2/farms/([^/]+)/workers)", hiveGuarded([&market](const httplib::Request& req, httplib::Response& res) {
    sendJson(res, market.state().listWorkers(authorisedFarm(req, market)));
  }));
}

}  // namespace sim
