#include "domain/columns/flashbid_columns.h"

namespace flashbid_columns {

std::vector<GridColumn> all() {
  using C = GridColumn;
  const QString whole = QStringLiteral("#,###");
  const QString fine = QStringLiteral("#,###.########");
  const QString four = QStringLiteral("#,###.####");
  return {
      C::number("rig_id", "Rig ID", whole),
      C::number("min_bid", "Min bid", fine),
      C::number("cur_bid", "Current bid", fine),
      C::text("bids", "Bids"),
      C::text("gpus", "GPUs"),
      C::text("oc", "OC"),
      C::text("cpu", "CPU"),
      C::number("cores", "Cores", whole),
      C::number("threads", "Threads", whole),
      C::number("ram", "RAM", four),
      C::number("cuda", "CUDA", QStringLiteral("#,###.#")),
      C::number("mrl", "Max rent time", whole),
      C::text("cc", "CC"),
      C::number("host", "Host", whole),
      C::number("reliability", "Reliability", four),
      C::number("energy_price", "Energy price", fine),
  };
}

}  // namespace flashbid_columns
