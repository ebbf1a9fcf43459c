// Plain pages for the client's browser links: the account's API keys, the HiveOS console's farm
// and worker pages, the HiveOS sessions page, and an index.
#include "demo_market.h"
#include "foundation/json_text.h"
#include "route_kit.h"
#include "routes.h"

#include <boost/json.hpp>

namespace sim {

namespace json = boost::json;
using namespace route_kit;

namespace {

// The four cells must stay in the order of the header row in the /account page. Text fields are
// escaped because they go straight into the markup; the user id is a number and needs none. The
// sign-in code appears only for an account that asks for one.
std::string accountRow(const DemoAccount& a) {
  return "<tr><td>" + escapeHtml(a.email) + "</td><td>" + std::to_string(a.userId) + "</td><td>" +
         (a.requiresCode ? "six-digit code " + escapeHtml(a.code) : std::string("no code")) + "</td><td><code>" +
         escapeHtml(a.apiKey) + "</code></td></tr>";
}

// Takes one worker as listWorkers gives it; "id", "rented_server", "name" and "stats"."online"
// must all be there, since at() throws on a missing key. A null "rented_server" shows as "free".
std::string workerRow(const json::object& w, std::int64_t farm) {
  const std::string id = json_text::write(w.at("id"));
  const std::string server = w.at("rented_server").is_null() ? "free" : json_text::write(w.at("rented_server"));
  return "<tr><td><a href=\"/hive-console/farms/" + std::to_string(farm) + "/workers/" + id + "/\">" + id +
         "</a></td><td>" + escapeHtml(std::string(w.at("name").as_string())) + "</td><td>" + server + "</td><td>" +
         (w.at("stats").as_object().at("online").as_bool() ? "online" : "offline") + "</td></tr>";
}

}  // namespace

// The server tries routes in the order they are added, so the page of one worker has to come
// before the wider /hive-console pattern, which matches its address too.
void addPageRoutes(httplib::Server& server, DemoMarket& market) {
  server.Get("/", [&market](const httplib::Request&, httplib::Response& res) {
    const std::string base = market.baseUrl();
    sendHtml(res, "Ormix marketplace (demo)",
             "<p>A local stand-in for the marketplace's web, account, v1 and HiveOS APIs. Point the client at it with "
             "<code>--market-url " +
                 escapeHtml(base) +
                 "</code>.</p><ul><li><a href=\"/account#keys\">Account and API keys</a></li><li><a "
                 "href=\"/hive-console/farms/" +
                 std::to_string(market.settings().farmId) +
                 "/workers\">HiveOS farm</a></li><li><a href=\"/hive-id/auth/realms/id/account/sessions\">HiveOS "
                 "sessions</a></li></ul>");
  });

  // The "keys" id on the heading is the target of the index page's "/account#keys" link, so the
  // two must change together.
  server.Get("/account", [&market](const httplib::Request&, httplib::Response& res) {
    const auto& s = market.settings();
    sendHtml(res, "Ormix account",
             "<h2 id=\"keys\">API keys</h2><p>Paste the key of your account into the client's settings.</p>"
             "<table><tr><th>Account</th><th>User id</th><th>Sign-in</th><th>API key</th></tr>" +
                 accountRow(s.plain) + accountRow(s.withCode) + "</table>");
  });

  // Both numbers must be digits for this route to match; a path such as
  // /hive-console/farms/5/workers/abc falls through to the farm page below. The last slash is
  // optional, and the links from workerRow carry it.
  server.Get(R"(/hive-console/farms/(\d+)/workers/(\d+)/?)", [&market](const httplib::Request& req, httplib::Response& res) {
    const auto farm = std::stoll(req.matches[1]);
    const auto id = std::stoll(req.matches[2]);
    const auto worker = market.state().worker(farm, id);
    // Leaves with a 404 page here, because the code below reads through the worker.
    if (!worker) {
      sendHtml(res, "HiveOS: worker not found", "<p>Farm " + std::to_string(farm) + " has no worker " +
                                                    std::to_string(id) + ".</p>", 404);
      return;
    }
    // A bound server or order of 0 means there is none, and shows as words instead of a number.
    sendHtml(res, "HiveOS worker " + worker->name,
             "<table><tr><th>Id</th><td>" + std::to_string(worker->id) + "</td></tr><tr><th>Farm</th><td>" +
                 std::to_string(worker->farmId) + "</td></tr><tr><th>Name</th><td>" + escapeHtml(worker->name) +
                 "</td></tr><tr><th>Runs on server</th><td>" +
                 (worker->boundServer ? std::to_string(worker->boundServer) : std::string("none yet")) +
                 "</td></tr><tr><th>Order</th><td>" +
                 (worker->boundOrder ? std::to_string(worker->boundOrder) : std::string("none")) + "</td></tr></table>");
  });

  // Answers /hive-console and whatever lies under it that the worker page did not take. A farm
  // number in the path is not read: the list is that of the farm in the settings.
  server.Get(R"(/hive-console(/.*)?)", [&market](const httplib::Request&, httplib::Response& res) {
    const auto farm = market.settings().farmId;
    const json::object list = market.state().listWorkers(farm);
    std::string rows;
    for (const auto& w : list.at("data").as_array()) rows += workerRow(w.as_object(), farm);
    sendHtml(res, "HiveOS farm " + std::to_string(farm),
             "<table><tr><th>Worker</th><th>Name</th><th>Server</th><th>State</th></tr>" + rows + "</table>");
  });

  server.Get(R"(/hive-id(/.*)?)", [&market](const httplib::Request&, httplib::Response& res) {
    sendHtml(res, "HiveOS account sessions",
             "<p>API token of this demo: <code>" + escapeHtml(market.settings().hiveToken) +
                 "</code> (farm " + std::to_string(market.settings().farmId) + ").</p>");
  });
}

}  // namespace sim
