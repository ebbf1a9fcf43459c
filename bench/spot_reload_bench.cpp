// The real "Flash bid" tab refreshing the spot-auction snapshot of a demo marketplace of 50,000
// servers. Prints "goal spot-reload-stall-50k …" and "goal spot-reload-e2e-50k …".

#include "reload_bench.h"
#include "presentation/grid/data_grid.h"
#include "presentation/screens/flashbid/flashbid_servers_screen.h"
#include "presentation/screens/gpu_tab/servers_screen.h"
#include "presentation/screens/home_screen.h"

#include <QTabBar>

// Times refreshes of the "Flash bid" grid, reached the way a user would reach it. The setup
// callback waits for the servers screen, switches tabs, waits for the spot rows, then hands
// reload_bench the refresh call and the grid.
int main(int argc, char** argv) {
  constexpr int kServers = 50000;
  reload_bench::Setup setup{"spot", "50k", {QStringLiteral("--servers"), QString::number(kServers)},
                            [](AppRuntime& program) -> reload_bench::Screen {
                              // The GPU tab loads first; then the person opens "Flash bid".
                              HomeScreen* home = nullptr;
                              // Both screens are looked up afresh on each turn, since they may not
                              // exist yet when the wait begins.
                              reload_bench::spinUntil([&] {
                                home = program.root->findChild<HomeScreen*>();
                                auto* servers = program.root->findChild<ServersScreen*>();
                                return home && servers && servers->firstLoadDone();
                              }, 180000);
                              if (!home) return {};
                              home->tabBar()->setCurrentIndex(1);
                              FlashbidServersScreen* spot = nullptr;
                              reload_bench::spinUntil([&] {
                                spot = program.root->findChild<FlashbidServersScreen*>();
                                // The number of spot rows is not known beforehand, unlike the
                                // number of servers, so one row is enough here and the actual
                                // count is printed below.
                                return spot && spot->firstLoadDone() && spot->grid()->totalRowCount() > 0;
                              }, 180000);
                              if (!spot || spot->grid()->totalRowCount() == 0) return {};
                              std::printf("info spot-reload-e2e-50k rows=%zu\n", spot->grid()->totalRowCount());
                              return {[spot] { return spot->_fetchAndInitializeRows(); }, spot->grid()};
                            }};
  return reload_bench::main(argc, argv, setup);
}
