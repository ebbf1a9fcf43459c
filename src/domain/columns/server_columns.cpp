#include "domain/columns/server_columns.h"

namespace {

const QString kWhole = QStringLiteral("#,###");
const QString kCents = QStringLiteral("#,###.##");

}  // namespace

namespace server_columns {

std::vector<GridColumn> all() {
  using C = GridColumn;
  const QStringList trueFalse = {QStringLiteral("true"), QStringLiteral("false")};
  const QStringList trueFalseNull = {QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("null")};
  return {
      C::number("rig_id", "Rig ID", kWhole),
      C::select("rented", "Rented", trueFalse, false),
      C::select("mining", "Mining profitability", trueFalse, true),
      C::number("owner_id", "Owner ID", kWhole),
      C::text("gpu_coin", "GPU Coin"),
      C::number("gpu_coin_revenue", "GPU Coin Revenue $", kCents),
      C::text("cpu_coin", "CPU Coin"),
      C::number("cpu_coin_revenue", "CPU Coin Revenue $", kCents),
      C::number("on_demand_ormix", "On demand - Ormix", kCents),
      C::number("on_demand_ormix_usd", "On demand - Ormix -> $", kCents),
      C::number("on_demand_ormix_usd_gpu", "On demand - Ormix -> $ per GPU", kCents),
      C::number("spot_ormix", "Spot - Ormix", kCents),
      C::number("spot_ormix_usd", "Spot - Ormix -> $", kCents),
      C::number("spot_ormix_usd_gpu", "Spot - Ormix -> $ per GPU", kCents),
      C::text("mb", "MB"),
      C::text("cpu", "CPU"),
      C::text("cpus", "CPUs"),
      C::number("ram", "RAM", kWhole),
      C::text("disk", "Disk"),
      C::number("disk_speed", "Disk speed", kWhole),
      C::text("gpu", "GPU"),
      C::text("gpu_array", "GPU list"),
      C::number("gpuram", "gpuram", kWhole),
      C::text("net_cc", "NET cc"),
      C::number("net_down", "NET down", kWhole),
      C::number("net_up", "NET up", kWhole),
      C::number("backend_version", "BE version", kWhole),
      C::number("cuda_version", "CUDA version", kCents),
      C::number("pcie_rev", "PCIe rev", kWhole),
      C::number("pcie_width", "PCIe width", kWhole),
      C::number("xfs", "XFS", kWhole),
      C::text("stock_oc", "Stock OC"),
      C::select("mainline", "Mainline", trueFalseNull, false),
      C::select("oc", "OC", trueFalseNull, true),
      C::text("pl", "PL"),
      C::text("stock_pl", "Stock PL"),
      C::number("rating_avg", "Rating avg", kWhole),
      C::number("rating_cnt", "Rating count", kWhole),
      C::number("reliability", "Reliability", kWhole),
      C::number("mrl", "MRL", kWhole),
      C::text("my_server", "My"),
  };
}

}  // namespace server_columns
