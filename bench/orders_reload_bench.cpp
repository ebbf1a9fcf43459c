// The real orders grid (under the servers on the GPU tab) reloading 10,000 orders of the
// signed-in account from the demo marketplace. Prints "goal orders-reload-stall-10k …" and
// "goal orders-reload-e2e-10k …".

#include "reload_bench.h"
#include "presentation/grid/data_grid.h"
#include "presentation/screens/gpu_tab/orders_screen.h"

int main(int argc, char** argv) {
  constexpr int kOrders = 10000;
  reload_bench::Setup setup{"orders", "10k",
                            {QStringLiteral("--servers"), QStringLiteral("25000"), QStringLiteral("--orders"), QString::number(kOrders)},
                            [](AppRuntime& program) -> reload_bench::Screen {
                              OrdersScreen* orders = nullptr;
                              reload_bench::spinUntil([&] {
                                orders = program.root->findChild<OrdersScreen*>();
                                return orders && orders->firstLoadDone() && orders->grid()->totalRowCount() >= kOrders;
                              }, 180000);
                              if (!orders || orders->grid()->totalRowCount() < kOrders) return {};
                              return {[orders] { return orders->_fetchAndInitializeRows(); }, orders->grid()};
                            }};
  return reload_bench::main(argc, argv, setup);
}
