#include "domain/columns/order_columns.h"

namespace order_columns {

std::vector<GridColumn> all() {
  using C = GridColumn;
  const QString whole = QStringLiteral("#,###");
  const QString fine = QStringLiteral("#,###.########");
  const QStringList trueFalseNull = {QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("null")};
  C link = C::text("worker_link", "Worker Link");
  link.link = true;
  return {
      C::number("id", "Order ID", whole),
      C::text("rig_name", "Flashbid Hive Rig"),
      link,
      C::number("si", "Sever ID", whole),
      C::select("paused", "Paused", trueFalseNull, true),
      C::text("status", "Status"),
      C::select("online", "Online", trueFalseNull, true),
      C::number("price", "Price", fine),
      C::text("progress", "Progress"),
      C::text("mrl", "MRL"),
      C::text("image", "Image"),
      C::text("currency", "Currency"),
      C::number("spend", "Spend", fine),
      C::text("ct", "CT"),
      C::number("my_past_rating", "My Past Rating", whole),
      C::text("specs_mb", "MB"),
      C::text("specs_cpu", "CPU"),
      C::text("specs_cpus", "CPUs"),
      C::number("specs_ram", "RAM", whole),
      C::text("specs_disk", "Disk"),
      C::number("specs_disk_speed", "Disk speed", whole),
      C::text("specs_gpu", "GPU"),
      C::number("specs_gpuram", "GPU RAM", whole),
      C::text("specs_net_cc", "CC"),
      C::number("specs_net_down", "Net down", whole),
      C::number("specs_net_up", "Net up", whole),
      C::number("specs_pcie_rev", "PCIe rev", whole),
      C::number("specs_pcie_width", "PCIe width", whole),
      C::number("specs_backend_version", "Backend version", QStringLiteral("#.##")),
  };
}

}  // namespace order_columns
