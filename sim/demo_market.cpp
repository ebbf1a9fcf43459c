/*
 * Assembles the demo marketplace and runs its HTTP or HTTPS server on a thread of its own. The
 * constructor settles the settings, restores or creates the state, connects it to the state file,
 * prepares TLS and registers the routes; start() then binds the port and begins to listen. A
 * request passes the pre-routing handler, which applies latency and scripted faults, then its
 * route, then the post-routing handler, which logs it. The handlers and the listening thread use
 * this object, so the destructor stops the server before taking the rest apart.
 */
#include "demo_market.h"

#include "http_error.h"
#include "foundation/json_text.h"
#include "json_access.h"
#include "route_kit.h"
#include "routes.h"
#include "sim_http_server.h"
#include "state_file.h"

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace sim {

namespace {

// mkdtemp() replaces the six X's in place, so the path is kept in a string it can write to, which
// then holds the folder's real name.
std::string tempTlsDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "brimvale-demo-market-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for the TLS certificate");
  return pattern;
}

}  // namespace

DemoMarket::DemoMarket(DemoSettings settings) : settings_(std::move(settings)) {
  std::optional<std::string> saved;
  if (!settings_.stateFile.empty()) {
    stateFile_ = std::make_unique<StateFile>(settings_.stateFile);
    saved = stateFile_->read();
    if (saved) {
      // The state file decides the marketplace it continues.
      boost::json::value v;
      try {
        v = json_text::parse(*saved);
      } catch (const std::exception& e) {
        throw std::runtime_error("cannot continue from the state file " + settings_.stateFile + ": " + e.what());
      }
      if (!v.is_object()) throw std::runtime_error("the state file " + settings_.stateFile + " is not a JSON object");
      const auto seed = json_access::integer(json_access::field(v.get_object(), "seed"));
      const auto servers = json_access::integer(json_access::field(v.get_object(), "servers"));
      if (!seed || !servers) throw std::runtime_error("the state file " + settings_.stateFile + " lacks seed and servers");
      // The file wins over the settings: asked for seed 7 with 1000 servers, a file holding seed 3
      // and 500 continues with 3 and 500, and the note says so. This must precede the MarketState,
      // which is built from settings_.
      if (static_cast<std::uint64_t>(*seed) != settings_.seed || static_cast<std::size_t>(*servers) != settings_.servers) {
        loadNote_ = "continuing the state file's marketplace (--seed " + std::to_string(*seed) + " --servers " +
                    std::to_string(*servers) + ")";
        settings_.seed = static_cast<std::uint64_t>(*seed);
        settings_.servers = static_cast<std::size_t>(*servers);
      }
    }
  }
  state_ = std::make_unique<MarketState>(settings_);
  if (saved) {
    try {
      state_->restore(*saved);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string("cannot continue from ") + settings_.stateFile + ": " + e.what());
    }
  }
  if (stateFile_) {
    // The listener holds a plain pointer, so the StateFile must outlive any change the state can
    // report. It is attached after the restore, and a new marketplace is submitted at once rather
    // than at its first change.
    StateFile* file = stateFile_.get();
    state_->onChange([file](std::uint64_t version, const std::string& text) { file->submit(version, text); });
    if (!saved) file->submit(1, state_->stateText());
  }
  if (settings_.tls) {
    std::string dir = settings_.tlsDir;
    // Without a TLS folder the certificate goes beside the state file, and without that into a
    // temporary folder. absolute() is needed because a bare name such as "market.json" has an
    // empty parent path.
    if (dir.empty() && !settings_.stateFile.empty()) {
      dir = std::filesystem::absolute(settings_.stateFile).parent_path().string();
    }
    if (dir.empty()) dir = tempTlsDir();
    tlsFiles_ = TlsCertificate::ensure(dir, settings_.host);
    tlsContext_ = TlsCertificate::serverContext(*tlsFiles_);
  }
  server_ = std::make_unique<SimHttpServer>(tlsContext_, settings_.threads);
  registerRoutes();
  // Build the big bodies now, so the first request is as quick as the others.
  state_->servers(settings_.plain.userId);
  state_->snapshot();
}

// The order matters: the listening thread ends first, the server goes before the TLS context it
// was given, and the flush comes last so that it includes changes made by the final requests.
DemoMarket::~DemoMarket() {
  stop();
  server_.reset();
  if (tlsContext_) SSL_CTX_free(tlsContext_);
  if (stateFile_) stateFile_->flush();
}

namespace {

// Set for the request being served on this thread when its reply is to be lost after the route acted.
bool& dropAfterRoute() {
  thread_local bool drop = false;
  return drop;
}

}  // namespace

void DemoMarket::registerRoutes() {
  auto& s = *server_;
  s.set_payload_max_length(64u * 1024 * 1024);
  s.set_read_timeout(30);
  s.set_write_timeout(30);

  // Latency and scripted faults come before any route (the control endpoint is exempt).
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // Threads serve one request after another, so a flag left over from an earlier request is
    // cleared here.
    dropAfterRoute() = false;
    // rfind() from position 0 matches only at the start of the path. Without the exemption a
    // scripted fault could block the very requests that manage faults.
    if (req.path.rfind("/__control/", 0) == 0) return httplib::Server::HandlerResponse::Unhandled;
    if (settings_.latencyMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(settings_.latencyMs));
    const auto fault = faults_.take(req.method, req.path);
    if (!fault) return httplib::Server::HandlerResponse::Unhandled;
    // Comes on top of the general latency: 200 ms there and 300 ms here hold the request for 500
    // ms.
    if (fault->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
    if (fault->drop) {
      SimHttpServer::dropCurrentConnection();
      res.status = 500;
      return httplib::Server::HandlerResponse::Handled;
    }
    // Returns ahead of the cuts and the scripted status and body, so a fault of this kind ignores
    // them; its delay has already passed.
    if (fault->dropAfterActing) {
      // The route runs; its reply is lost after it (see the post-routing handler).
      dropAfterRoute() = true;
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (fault->stallAfterBytes)
      SimHttpServer::cutCurrentReply({*fault->stallAfterBytes, true, std::chrono::milliseconds(fault->stallMs)});
    if (fault->dropAfterBytes) SimHttpServer::cutCurrentReply({*fault->dropAfterBytes, false, {}});
    // A delay or a cut only: the route answers.
    if (!fault->status && !fault->body) return httplib::Server::HandlerResponse::Unhandled;
    // A fault with only a body answers 200; one with only a status gets the default error text.
    res.status = fault->status.value_or(200);
    // The error handler looks for this header and leaves such a reply alone, so a scripted 503
    // with an empty body stays empty.
    res.set_header("X-Demo-Market-Fault", "1");
    if (fault->location) res.set_header("Location", *fault->location);
    res.set_content(fault->body.value_or(json_text::write(boost::json::object{
                        {"error", "Fault injected by the demo marketplace's control endpoint."}})),
                    fault->contentType.c_str());
    return httplib::Server::HandlerResponse::Handled;
  });
  // Noted before the reply goes out, so whoever got a reply finds its request in the log.
  s.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // The drop comes before the log entry, which records status 0 for a dropped connection instead
    // of the route's own.
    if (dropAfterRoute()) {
      dropAfterRoute() = false;
      SimHttpServer::dropCurrentConnection();
    }
    if (req.path.rfind("/__control/", 0) != 0) requests_.add(req, SimHttpServer::currentConnectionDropped() ? 0 : res.status, res);
  });
  s.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty() || res.has_header("X-Demo-Market-Fault")) return httplib::Server::HandlerResponse::Unhandled;
    const std::string message = res.status == 404 ? "No such endpoint: " + req.method + " " + req.path
                                                   : "HTTP " + std::to_string(res.status) + " for " + req.path;
    route_kit::sendError(res, res.status, message);
    return httplib::Server::HandlerResponse::Handled;
  }));
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    // Stays as it is for a thrown object that is not a std::exception.
    std::string what = "unknown error";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    route_kit::sendError(res, 500, "The demo marketplace failed: " + what);
  });

  // cpp-httplib tries patterns in the order they were added, so where two overlap the earlier one
  // answers.
  addAccountRoutes(s, *this);
  addWebRoutes(s, *this);
  addMarloRoutes(s, *this);
  addV1Routes(s, *this);
  addHiveRoutes(s, *this);
  addPageRoutes(s, *this);
  addControlRoutes(s, *this);
}

int DemoMarket::failedTlsHandshakes() const { return server_ ? server_->failedHandshakes() : 0; }

// Binding happens on the caller's thread, so a port in use throws here and the port is known
// before listening begins. A repeated call while the thread is held just returns the port.
int DemoMarket::start() {
  if (thread_.joinable()) return port_;
  if (settings_.port == 0) {
    port_ = server_->bind_to_any_port(settings_.host);
    if (port_ <= 0) throw std::runtime_error("cannot listen on " + settings_.host);
  } else {
    if (!server_->bind_to_port(settings_.host, settings_.port))
      throw std::runtime_error("cannot listen on " + settings_.host + ":" + std::to_string(settings_.port) +
                               " (in use? try --port 0)");
    port_ = settings_.port;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // cpp-httplib ignores stop() until its loop runs, so the server counts as started only then.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port_;
}

void DemoMarket::stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

// Blocks until the listening ends, without asking for it as stop() does.
void DemoMarket::wait() {
  if (thread_.joinable()) thread_.join();
}

std::string DemoMarket::baseUrl() const {
  // An IPv6 address needs brackets to keep its colons apart from the port: "::1" on port 8443
  // gives "[::1]:8443".
  const std::string host = settings_.host.find(':') != std::string::npos ? "[" + settings_.host + "]" : settings_.host;
  return std::string(settings_.tls ? "https" : "http") + "://" + host + ":" + std::to_string(port_);
}

// Call it after start(): the links contain port_, which is set there.
std::string DemoMarket::banner() const {
  std::ostringstream out;
  const DemoAccount& a = settings_.plain;
  const DemoAccount& m = settings_.withCode;
  out << "demo accounts (the two share the marketplace, each has its own orders, bids, offers and wallets):\n"
      << "  " << a.email << " / " << a.password << "   no code; user id " << a.userId << ", API key " << a.apiKey << "\n"
      << "  " << m.email << " / " << m.password << "   code " << m.code << "; user id " << m.userId << ", API key "
      << m.apiKey << "\n"
      << "HiveOS: bearer token " << settings_.hiveToken << ", farm id " << settings_.farmId << "\n"
      << "marketplace: " << state_->serverCount() << " servers, seed " << settings_.seed;
  if (!settings_.stateFile.empty()) out << ", state file " << settings_.stateFile;
  out << "\n";
  if (!loadNote_.empty()) out << "note: " << loadNote_ << "\n";
  if (tlsFiles_) out << "TLS: trust the certificate authority in " << tlsFiles_->caCert << "\n";
  out << "browser: " << baseUrl() << "/account (API keys), " << baseUrl() << "/hive-console/farms/" << settings_.farmId
      << "/workers (HiveOS)\n"
      << "faults: POST " << baseUrl() << "/__control/faults (loopback only; see sim/README.md)\n";
  return out.str();
}

}  // namespace sim
