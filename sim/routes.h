#pragma once
// The route groups of the demo marketplace, one file each.

#include <httplib.h>

namespace sim {

class DemoMarket;

void addAccountRoutes(httplib::Server& server, DemoMarket& market);  // /api/v1/sign-in/...
void addWebRoutes(httplib::Server& server, DemoMarket& market);      // /webapi/...
void addMarloRoutes(httplib::Server& server, DemoMarket& market);    // /marlo-api/...
void addV1Routes(httplib::Server& server, DemoMarket& market);       // /v1/...
void addHiveRoutes(httplib::Server& server, DemoMarket& market);     // /hive/api/v2/...
void addPageRoutes(httplib::Server& server, DemoMarket& market);     // /, /account, /hive-console, /hive-id
void addControlRoutes(httplib::Server& server, DemoMarket& market);  // /__control/... (loopback only)

}  // namespace sim
