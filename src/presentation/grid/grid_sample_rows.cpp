/*
 * Makes up a grid's worth of server data: a fixed list of columns and as many pseudo-random rows
 * as asked for. The two halves meet only through the field names, so a field renamed in
 * serverColumns must be renamed in serverRows too. One small generator, seeded once per call,
 * supplies all the randomness, so the same count and seed give the same rows again.
 */
#include "presentation/grid/grid_sample_rows.h"

#include <QStringList>
#include <cstdint>

namespace grid_sample_rows {

namespace {

// A linear congruential generator: each step multiplies and adds, and the unsigned 64-bit state
// wraps around by design. It is repeatable and quick, which suits sample data but nothing that
// must be unpredictable.
struct Rng {
  std::uint64_t state;
  std::uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Keeps the top 31 bits, as the low bits of such a generator repeat in short cycles. Results
    // run from 0 to 2147483647.
    return static_cast<std::uint32_t>(state >> 33);
  }
  // Both ends are included: range(0, 2) takes the remainder by 3 and gives 0, 1 or 2. hi must not
  // be below lo, since hi = lo - 1 would divide by zero.
  int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint32_t>(hi - lo + 1)); }
  // The divisor is 2^31, one more than the largest next(), so the fraction stays below 1.
  double real(double lo, double hi) { return lo + (hi - lo) * (next() / 2147483648.0); }
  // The list must not be empty, and the result refers into it. A list written inside a call lives
  // until that whole statement ends, long enough for the append calls below.
  template <typename T>
  const T& pick(const std::vector<T>& items) { return items[next() % items.size()]; }
};

// Shorthands that keep the column table below to one line per column.
GridColumn n(const char* f, const char* t, const char* p) { return GridColumn::number(f, t, p); }
GridColumn s(const char* f, const char* t) { return GridColumn::text(f, t); }

}  // namespace

std::vector<GridColumn> serverColumns() {
  const QStringList tf = {QStringLiteral("true"), QStringLiteral("false")};
  // Adds "null" as a third choice, for flags that may be unknown.
  const QStringList tfn = {QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("null")};
  return {
      n("rig_id", "Rig ID", "#,###"),
      GridColumn::select("rented", "Rented", tf, false),
      GridColumn::select("mining", "Mining profitability", tf, true),
      n("owner_id", "Owner ID", "#,###"),
      s("gpu_coin", "GPU Coin"),
      n("gpu_coin_revenue", "GPU Coin Revenue $", "#,###.##"),
      s("cpu_coin", "CPU Coin"),
      n("cpu_coin_revenue", "CPU Coin Revenue $", "#,###.##"),
      n("on_demand_ormix", "On demand - Ormix", "#,###.##"),
      n("on_demand_ormix_usd", "On demand - Ormix -> $", "#,###.##"),
      n("on_demand_ormix_usd_gpu", "On demand - Ormix -> $ per GPU", "#,###.##"),
      n("spot_ormix", "Spot - Ormix", "#,###.##"),
      n("spot_ormix_usd", "Spot - Ormix -> $", "#,###.##"),
      n("spot_ormix_usd_gpu", "Spot - Ormix -> $ per GPU", "#,###.##"),
      s("mb", "MB"),
      s("cpu", "CPU"),
      s("cpus", "CPUs"),
      n("ram", "RAM", "#,###"),
      s("disk", "Disk"),
      n("disk_speed", "Disk speed", "#,###"),
      s("gpu", "GPU"),
      s("gpu_array", "GPU list"),
      n("gpuram", "gpuram", "#,###"),
      s("net_cc", "NET cc"),
      n("net_down", "NET down", "#,###"),
      n("net_up", "NET up", "#,###"),
      n("backend_version", "BE version", "#,###"),
      n("cuda_version", "CUDA version", "#,###.##"),
      n("pcie_rev", "PCIe rev", "#,###"),
      n("pcie_width", "PCIe width", "#,###"),
      n("xfs", "XFS", "#,###"),
      s("stock_oc", "Stock OC"),
      GridColumn::select("mainline", "Mainline", tfn, false),
      GridColumn::select("oc", "OC", tfn, true),
      s("pl", "PL"),
      s("stock_pl", "Stock PL"),
      n("rating_avg", "Rating avg", "#,###"),
      n("rating_cnt", "Rating count", "#,###"),
      n("reliability", "Reliability", "#,###"),
      n("mrl", "MRL", "#,###"),
      s("my_server", "My"),
  };
}

// count must not be negative, because the cast for reserve would turn it into a huge size. Zero
// gives an empty list.
std::vector<GridRow> serverRows(int count, unsigned seed) {
  // The multiplication is done in 64 bits and spreads neighbouring seeds far apart; the added 7
  // keeps seed 0 from starting at state 0.
  Rng rng{seed * 0x9E3779B97F4A7C15ULL + 7};
  const std::vector<QString> coins = {"ETC", "RVN", "KAS", "ERG", "FLUX", "NEXA", "ALPH", "IRON"};
  const std::vector<QString> cpuCoins = {"XMR", "RTM", "ZEPH", "none"};
  const std::vector<QString> boards = {"ASUS PRIME B450", "MSI Z390-A PRO", "Gigabyte H410M", "ASRock H110 Pro BTC+", "Supermicro X11SCA"};
  const std::vector<QString> cpus = {"AMD Ryzen 5 3600 6-Core", "Intel Celeron G3930", "Intel Core i5-9400F", "AMD EPYC 7302 16-Core", "Intel Xeon E-2146G"};
  const std::vector<QString> gpus = {"NVIDIA GeForce RTX 3070", "NVIDIA GeForce RTX 3080", "NVIDIA GeForce RTX 4090", "AMD Radeon RX 6800", "NVIDIA A100"};
  const std::vector<QString> disks = {"Samsung SSD 870 EVO 250GB", "Kingston A400 120GB", "WD Blue SN570 500GB", "Crucial MX500 1TB"};
  const std::vector<QString> countries = {"US", "DE", "PL", "RU", "CN", "CA", "FI", "NL", "UA", "KZ"};
  std::vector<GridRow> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Values used by several fields are drawn once up front, so the fields of a row agree with
    // each other. Adding, removing or moving a draw shifts the sequence and changes the values
    // that follow for a given seed.
    const int gpuCount = rng.range(1, 12);
    const QString& gpu = rng.pick(gpus);
    const double onDemand = rng.real(5, 900);
    // The spot price is 40 to 90 percent of the on-demand price, so it stays below it.
    const double spot = onDemand * rng.real(0.4, 0.9);
    // One rate per row converts both prices: 500 on demand at 0.02 with 4 GPUs gives 10 in dollars
    // and 2.5 per GPU.
    const double rate = rng.real(0.01, 0.05);
    QStringList list;
    for (int g = 0; g < gpuCount; ++g) list << gpu;
    GridRow row;
    // Room for the 41 fields that have columns and the two at the end that have none.
    row.reserve(43);
    // Steps of 3 plus an offset of 0 to 2 keep the ids unique and rising: row 0 gets 100000 to
    // 100002, row 1 gets 100003 to 100005.
    row.append("rig_id", GridValue(static_cast<std::int64_t>(100000 + i * 3 + rng.range(0, 2))));
    // One value in four counts as rented.
    row.append("rented", rng.range(0, 3) == 0 ? "true" : "false");
    row.append("mining", rng.range(0, 1) ? "true" : "false");
    row.append("owner_id", GridValue(static_cast<std::int64_t>(rng.range(1000, 9999))));
    row.append("gpu_coin", rng.pick(coins));
    row.append("gpu_coin_revenue", GridValue(rng.real(0, 40)));
    row.append("cpu_coin", rng.pick(cpuCoins));
    row.append("cpu_coin_revenue", GridValue(rng.real(0, 2)));
    row.append("on_demand_ormix", GridValue(onDemand));
    row.append("on_demand_ormix_usd", GridValue(onDemand * rate));
    row.append("on_demand_ormix_usd_gpu", GridValue(onDemand * rate / gpuCount));
    row.append("spot_ormix", GridValue(spot));
    row.append("spot_ormix_usd", GridValue(spot * rate));
    row.append("spot_ormix_usd_gpu", GridValue(spot * rate / gpuCount));
    row.append("mb", rng.pick(boards));
    row.append("cpu", rng.pick(cpus));
    row.append("cpus", GridValue(static_cast<std::int64_t>(rng.pick(std::vector<int>{2, 4, 6, 8, 12, 16, 32}))));
    row.append("ram", GridValue(static_cast<std::int64_t>(rng.pick(std::vector<int>{4096, 8192, 16384, 32768, 65536}))));
    row.append("disk", rng.pick(disks));
    row.append("disk_speed", GridValue(static_cast<std::int64_t>(rng.range(80, 3500))));
    // Reads like "4x NVIDIA A100"; gpu_array below spells out the same cards one by one in
    // brackets.
    row.append("gpu", QString::number(gpuCount) + QStringLiteral("x ") + gpu);
    row.append("gpu_array", QStringLiteral("[") + list.join(QStringLiteral(", ")) + QStringLiteral("]"));
    row.append("gpuram", GridValue(static_cast<std::int64_t>(rng.pick(std::vector<int>{8192, 10240, 12288, 24576, 40960}))));
    row.append("net_cc", rng.pick(countries));
    row.append("net_down", GridValue(static_cast<std::int64_t>(rng.range(10, 1000))));
    row.append("net_up", GridValue(static_cast<std::int64_t>(rng.range(10, 1000))));
    row.append("backend_version", GridValue(static_cast<std::int64_t>(rng.range(180, 199))));
    row.append("cuda_version", GridValue(rng.pick(std::vector<double>{11.4, 11.8, 12.0, 12.2, 12.4})));
    row.append("pcie_rev", GridValue(static_cast<std::int64_t>(rng.range(1, 4))));
    row.append("pcie_width", GridValue(static_cast<std::int64_t>(rng.pick(std::vector<int>{1, 4, 8, 16}))));
    row.append("xfs", GridValue(static_cast<std::int64_t>(rng.range(0, 1))));
    row.append("stock_oc", rng.range(0, 1) ? "true" : "false");
    row.append("mainline", rng.pick(std::vector<QString>{"true", "false", "null"}));
    row.append("oc", rng.range(0, 1) ? "true" : "false");
    row.append("pl", QString::number(rng.range(100, 450)) + QStringLiteral("W"));
    row.append("stock_pl", QString::number(rng.range(100, 450)) + QStringLiteral("W"));
    row.append("rating_avg", GridValue(rng.real(0, 5)));
    row.append("rating_cnt", GridValue(static_cast<std::int64_t>(rng.range(0, 500))));
    row.append("reliability", GridValue(rng.real(80, 100)));
    row.append("mrl", GridValue(static_cast<std::int64_t>(rng.range(1, 720))));
    row.append("my_server", rng.range(0, 20) == 0 ? "yes" : "");
    // serverColumns has no column for this field or the next, so a GridStore built from those
    // columns keeps them among its extra fields.
    row.append("allowed_btc", GridValue(rng.range(0, 1) == 1));
    row.append("allowed_ormix", GridValue(true));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace grid_sample_rows
