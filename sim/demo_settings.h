#pragma once
// Every setting of the demo marketplace, with its default and its command-line flag.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct DemoAccount {
  std::string email;
  std::string password;
  bool requiresCode = false;
  std::string code;  // six digits
  std::int64_t userId = 0;
  std::string apiKey;
  double btcBalance = 0;
  double ormixBalance = 0;
};

struct DemoSettings {
  std::string host = "127.0.0.1";
  int port = 8080;  // 0: any free port
  std::size_t servers = 1500;
  std::uint64_t seed = 1;
  int latencyMs = 0;
  bool tls = false;
  std::string stateFile;  // empty: state lives for the run only
  std::string tlsDir;     // where --tls writes its certificate; empty: next to the state file or a temp folder
  int deploySeconds = 20;  // how long a new container deploys
  // Orders of the account without a code at start: the first eight are the seeded kinds (every
  // row colour, spot orders with workers); more repeat those kinds on further free servers.
  std::size_t orders = 8;
  int threads = 32;

  DemoAccount plain{"demo@brimvale.test", "demo-password", false, "", 48213, "demo-api-key", 0.01532, 25431.5};
  DemoAccount withCode{"mfa@brimvale.test", "demo-password", true, "123456", 51877, "mfa-api-key", 0.0041, 8120.25};
  std::string hiveToken = "demo-hive-token";
  std::int64_t farmId = 245871;

  // --dump servers|snapshot|orders: write one reply body to stdout instead of serving.
  std::string dump;

  // Parses the command line (without the program name). Throws std::invalid_argument with a
  // readable message; "--help" sets helpRequested.
  static DemoSettings parse(const std::vector<std::string>& args);
  static std::string helpText();
  bool helpRequested = false;
};

}  // namespace sim
