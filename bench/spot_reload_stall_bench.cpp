// The longest gap on the user-interface thread while the real "Flash bid" tab refreshes the
// spot-auction snapshot of a demo marketplace of 50,000 servers. Prints
// "goal spot-reload-stall-50k …".

#include "reload_stall.h"
#include "presentation/grid/data_grid.h"
#include "presentation/screens/flashbid/flashbid_servers_screen.h"
#include "presentation/screens/home_screen.h"
#include "presentation/screens/gpu_tab/servers_screen.h"

#include <QTabBar>

int main(int argc, char** argv) {
  constexpr int kServers = 50000;
  return reload_stall::main(argc, argv, "spot-reload-stall-50k", kServers, [](AppRuntime& program) -> reload_stall::Reload {
    // The GPU tab loads first; then the person opens "Flash bid".
    HomeScreen* home = nullptr;
    reload_stall::spinUntil([&] {
      home = program.root->findChild<HomeScreen*>();
      auto* servers = program.root->findChild<ServersScreen*>();
      return home && servers && servers->firstLoadDone();
    }, 180000);
    if (!home) return {};
    home->tabBar()->setCurrentIndex(1);
    FlashbidServersScreen* spot = nullptr;
    reload_stall::spinUntil([&] {
      spot = program.root->findChild<FlashbidServersScreen*>();
      return spot && spot->firstLoadDone() && spot->grid()->totalRowCount() > 0;
    }, 180000);
    if (!spot || spot->grid()->totalRowCount() == 0) return {};
    std::printf("info spot-reload-stall-50k rows=%zu\n", spot->grid()->totalRowCount());
    return [spot] { return spot->_fetchAndInitializeRows(); };
  });
}
