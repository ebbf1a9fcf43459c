// The longest gap on the user-interface thread while the real servers screen reloads 50,000
// servers from the demo marketplace. Prints "goal servers-reload-stall-50k …".

#include "reload_stall.h"
#include "presentation/grid/data_grid.h"
#include "presentation/screens/gpu_tab/servers_screen.h"

int main(int argc, char** argv) {
  constexpr int kServers = 50000;
  return reload_stall::main(argc, argv, "servers-reload-stall-50k", kServers, [](AppRuntime& program) -> reload_stall::Reload {
    ServersScreen* servers = nullptr;
    reload_stall::spinUntil([&] {
      servers = program.root->findChild<ServersScreen*>();
      return servers && servers->firstLoadDone() && servers->grid()->totalRowCount() == kServers;
    }, 180000);
    if (!servers || servers->grid()->totalRowCount() != kServers) return {};
    return [servers] { return servers->_fetchAndInitializeRows(); };
  });
}
