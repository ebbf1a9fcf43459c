// The real servers screen reloading 50,000 servers from the demo marketplace. Prints
// "goal servers-reload-stall-50k …" and "goal servers-reload-e2e-50k …".

#include "reload_bench.h"
#include "presentation/grid/data_grid.h"
#include "presentation/screens/gpu_tab/servers_screen.h"

// Times repeated reloads of a full servers grid: the setup callback waits for the screen's first
// load, then hands reload_bench the reload call and the grid to watch.
int main(int argc, char** argv) {
  // Sets the marketplace's size and also the row count that marks the first load as complete.
  constexpr int kServers = 50000;
  reload_bench::Setup setup{"servers", "50k", {QStringLiteral("--servers"), QString::number(kServers)},
                            [](AppRuntime& program) -> reload_bench::Screen {
                              ServersScreen* servers = nullptr;
                              reload_bench::spinUntil([&] {
                                servers = program.root->findChild<ServersScreen*>();
                                return servers && servers->firstLoadDone() && servers->grid()->totalRowCount() == kServers;
                              }, 180000);
                              // An empty Screen tells the harness that the grid never filled.
                              if (!servers || servers->grid()->totalRowCount() != kServers) return {};
                              return {[servers] { return servers->_fetchAndInitializeRows(); }, servers->grid()};
                            }};
  return reload_bench::main(argc, argv, setup);
}
