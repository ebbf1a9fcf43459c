#pragma once
// The demo marketplace as one object: settings, state, fault script and the HTTP(S) server that
// serves the web, account, v1 and HiveOS APIs and the browser pages on one port. Tests start it
// in-process on port 0; main() starts it from the command line.

#include "demo_settings.h"
#include "fault_script.h"
#include "market_state.h"
#include "request_log.h"
#include "tls_certificate.h"

#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace sim {

class SimHttpServer;
class StateFile;

class DemoMarket {
 public:
  // Loads the state file when there is one; makes the TLS certificate for --tls. Throws
  // std::runtime_error or std::invalid_argument with a readable message.
  explicit DemoMarket(DemoSettings settings);
  ~DemoMarket();
  DemoMarket(const DemoMarket&) = delete;
  DemoMarket& operator=(const DemoMarket&) = delete;

  // Binds and serves on a background thread; returns the port. Throws when it cannot listen.
  int start();
  void stop();
  // Blocks until the server has stopped.
  void wait();

  int port() const { return port_; }
  std::string baseUrl() const;  // http(s)://host:port
  // What the start prints after the listening line: credentials, codes, files.
  std::string banner() const;

  MarketState& state() { return *state_; }
  FaultScript& faults() { return faults_; }
  // The requests answered so far, each noted as its reply goes out (the control endpoint's own
  // requests left out).
  const RequestLog& requests() const { return requests_; }
  // Connections whose TLS handshake did not complete.
  int failedTlsHandshakes() const;
  const DemoSettings& settings() const { return settings_; }
  const std::optional<TlsCertificate::Files>& tlsFiles() const { return tlsFiles_; }
  // Notes from loading (for example a state file made with another seed).
  const std::string& loadNote() const { return loadNote_; }

 private:
  void registerRoutes();

  DemoSettings settings_;
  std::string loadNote_;
  std::unique_ptr<StateFile> stateFile_;
  std::unique_ptr<MarketState> state_;
  FaultScript faults_;
  RequestLog requests_;
  std::optional<TlsCertificate::Files> tlsFiles_;
  SSL_CTX* tlsContext_ = nullptr;
  std::unique_ptr<SimHttpServer> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace sim
