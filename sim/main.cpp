// brimvale-demo-market: serves the demo marketplace until SIGINT or SIGTERM, or prints one reply
// body with --dump.
#include "demo_market.h"
#include "demo_settings.h"
#include "market_state.h"

#include <csignal>
#include <iostream>
#include <pthread.h>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  sim::DemoSettings settings;
  try {
    // A bad command line ends with exit code 2, a failure while starting or serving with 1, so a
    // calling script can tell them apart.
    settings = sim::DemoSettings::parse(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "brimvale-demo-market: " << e.what() << std::endl;
    return 2;
  }
  if (settings.helpRequested) {
    std::cout << sim::DemoSettings::helpText();
    return 0;
  }

  // Dumping needs only the state, so no listener is opened. Any dump value other than "servers"
  // and "snapshot" prints the orders of the plain account.
  if (!settings.dump.empty()) {
    sim::MarketState state(settings);
    const auto user = settings.plain.userId;
    if (settings.dump == "servers") {
      const auto reply = state.servers(user);
      std::cout << "{\"status\":\"ok\",\"all_servers\":";
      for (const auto& piece : reply.allServers) std::cout << *piece;
      std::cout << ",\"my_servers\":" << reply.myServers << "}";
    } else if (settings.dump == "snapshot") {
      for (const auto& piece : state.snapshot()) std::cout << *piece;
    } else {
      std::cout << state.ordersBody(user);
    }
    std::cout.flush();
    return 0;
  }

  // Signals are taken by this thread only (sigwait below), so block them before any thread starts.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Threads inherit the signal mask of the thread that creates them, so this has to come before
  // market.start().
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // With SIGPIPE ignored, writing to a connection that the client has closed returns an error
  // instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    sim::DemoMarket market(settings);
    market.start();
    std::cout << "listening on " << market.baseUrl() << std::endl;
    std::cout << market.banner() << std::flush;
    int received = 0;
    // Blocks here while other threads serve requests; the first SIGINT or SIGTERM leads on to the
    // orderly stop.
    sigwait(&signals, &received);
    std::cout << "stopping" << std::endl;
    market.stop();
  } catch (const std::exception& e) {
    std::cerr << "brimvale-demo-market: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
