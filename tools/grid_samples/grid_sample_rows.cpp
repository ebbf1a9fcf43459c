/*
 * Generates repeatable server rows for a grid, together with the matching column list taken from
 * the servers screen. One seeded generator feeds all the random values, and each row pairs its
 * values with a fixed list of field names by position. The order of the draws therefore matters as
 * much as the order of the fields: an extra draw in the middle changes everything generated after
 * it for the same seed.
 */
#include "grid_sample_rows.h"

#include "presentation/screens/gpu_tab/servers_screen.h"

#include <QStringList>
#include <cstdint>

namespace grid_sample_rows {

namespace {

// Linear congruential generator whose 64-bit state wraps on overflow by design. The shift by 33
// keeps the top 31 bits, since the low bits of such a generator repeat quickly, so next yields 0
// to 2147483647.
struct Rng {
  std::uint64_t state;
  std::uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
  // Both ends are included: range(1, 12) takes the remainder by 12, giving 0 to 11, and adds 1. lo
  // must not exceed hi.
  int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint32_t>(hi - lo + 1)); }
  // Divides by 2 to the power 31, one more than the largest draw, so lo can occur but hi is not
  // reached.
  double real(double lo, double hi) { return lo + (hi - lo) * (next() / 2147483648.0); }
  // The list must not be empty, as its size is the divisor. The result refers into the list, so
  // one picked from a temporary list has to be used within the same statement, as the add calls
  // below do.
  template <typename T>
  const T& pick(const std::vector<T>& items) { return items[next() % items.size()]; }
};

}  // namespace

// The columns of the servers screen itself, so the samples never drift from the real grid.
std::vector<GridColumn> serverColumns() { return ServersScreen::_initializeColumns(); }

// A count of 0 gives an empty vector. A negative count must not be passed, because reserve would
// see it as a huge unsigned size.
std::vector<GridRow> serverRows(int count, unsigned seed) {
  Rng rng{seed * 0x9E3779B97F4A7C15ULL + 7};
  const std::vector<QString> coins = {"ETC", "RVN", "KAS", "ERG", "FLUX", "NEXA", "ALPH", "IRON"};
  const std::vector<QString> cpuCoins = {"XMR", "RTM", "ZEPH", "none"};
  const std::vector<QString> boards = {"ASUS PRIME B450", "MSI Z390-A PRO", "Gigabyte H410M", "ASRock H110 Pro BTC+", "Supermicro X11SCA"};
  const std::vector<QString> cpus = {"AMD Ryzen 5 3600 6-Core", "Intel Celeron G3930", "Intel Core i5-9400F", "AMD EPYC 7302 16-Core", "Intel Xeon E-2146G"};
  const std::vector<QString> gpus = {"NVIDIA GeForce RTX 3070", "NVIDIA GeForce RTX 3080", "NVIDIA GeForce RTX 4090", "AMD Radeon RX 6800", "NVIDIA A100"};
  const std::vector<QString> disks = {"Samsung SSD 870 EVO 250GB", "Kingston A400 120GB", "WD Blue SN570 500GB", "Crucial MX500 1TB"};
  const std::vector<QString> countries = {"US", "DE", "PL", "RU", "CN", "CA", "FI", "NL", "UA", "KZ"};
  // Field names shared by every row, as a feed's constants would be.
  static const QStringList names = {QStringLiteral("rig_id"), QStringLiteral("rented"), QStringLiteral("mining"), QStringLiteral("owner_id"), QStringLiteral("gpu_coin"), QStringLiteral("gpu_coin_revenue"), QStringLiteral("cpu_coin"), QStringLiteral("cpu_coin_revenue"), QStringLiteral("on_demand_ormix"), QStringLiteral("on_demand_ormix_usd"), QStringLiteral("on_demand_ormix_usd_gpu"), QStringLiteral("spot_ormix"), QStringLiteral("spot_ormix_usd"), QStringLiteral("spot_ormix_usd_gpu"), QStringLiteral("mb"), QStringLiteral("cpu"), QStringLiteral("cpus"), QStringLiteral("ram"), QStringLiteral("disk"), QStringLiteral("disk_speed"), QStringLiteral("gpu"), QStringLiteral("gpu_array"), QStringLiteral("gpuram"), QStringLiteral("net_cc"), QStringLiteral("net_down"), QStringLiteral("net_up"), QStringLiteral("backend_version"), QStringLiteral("cuda_version"), QStringLiteral("pcie_rev"), QStringLiteral("pcie_width"), QStringLiteral("xfs"), QStringLiteral("stock_oc"), QStringLiteral("mainline"), QStringLiteral("oc"), QStringLiteral("pl"), QStringLiteral("stock_pl"), QStringLiteral("rating_avg"), QStringLiteral("rating_cnt"), QStringLiteral("reliability"), QStringLiteral("mrl"), QStringLiteral("my_server"), QStringLiteral("allowed_btc"), QStringLiteral("allowed_ormix")};
  std::vector<GridRow> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // These values are drawn ahead of the fields because several fields share them and have to
    // agree within a row.
    const int gpuCount = rng.range(1, 12);
    const QString& gpu = rng.pick(gpus);
    const double onDemand = rng.real(5, 900);
    // Spot is 40 to 90 percent of the on-demand price, so it stays below it.
    const double spot = onDemand * rng.real(0.4, 0.9);
    const double rate = rng.real(0.01, 0.05);
    QStringList list;
    for (int g = 0; g < gpuCount; ++g) list << gpu;
    GridRow row;
    row.reserve(43);
    int k = 0;
    // The nth call to add takes the nth name, so the 43 calls below must match names in number and
    // order. Adding, dropping or moving a field means changing both.
    auto add = [&](GridValue value) { row.append(names[k++], std::move(value)); };
    // Each row has its own block of three ids, so ids are unique and ascending: row 0 gets 100000
    // to 100002, row 1 gets 100003 to 100005.
    add(GridValue(static_cast<std::int64_t>(100000 + i * 3 + rng.range(0, 2))));
    // True for one draw in four on average. This flag is text, unlike the real booleans at the end
    // of the row.
    add(rng.range(0, 3) == 0 ? "true" : "false");
    add(rng.range(0, 1) ? "true" : "false");
    add(GridValue(static_cast<std::int64_t>(rng.range(1000, 9999))));
    add(rng.pick(coins));
    add(GridValue(rng.real(0, 40)));
    add(rng.pick(cpuCoins));
    add(GridValue(rng.real(0, 2)));
    add(GridValue(onDemand));
    add(GridValue(onDemand * rate));
    // With onDemand 400, rate 0.02 and 4 GPUs, the two dollar fields are 8 in total and 2 per GPU.
    // The spot fields below use the same rate and count.
    add(GridValue(onDemand * rate / gpuCount));
    add(GridValue(spot));
    add(GridValue(spot * rate));
    add(GridValue(spot * rate / gpuCount));
    add(rng.pick(boards));
    add(rng.pick(cpus));
    add(GridValue(static_cast<std::int64_t>(rng.pick(std::vector<int>{2, 4, 6, 8, 12, 16, 32}))));
    add(GridValue(static_cast<std::int64_t>(rng.pick(std::vector<int>{4096, 8192, 16384, 32768, 65536}))));
    add(rng.pick(disks));
    add(GridValue(static_cast<std::int64_t>(rng.range(80, 3500))));
    add(QString::number(gpuCount) + QStringLiteral("x ") + gpu);
    // Spells out the same cards as the field before: "2x NVIDIA A100" there becomes "[NVIDIA A100,
    // NVIDIA A100]" here.
    add(QStringLiteral("[") + list.join(QStringLiteral(", ")) + QStringLiteral("]"));
    add(GridValue(static_cast<std::int64_t>(rng.pick(std::vector<int>{8192, 10240, 12288, 24576, 40960}))));
    add(rng.pick(countries));
    add(GridValue(static_cast<std::int64_t>(rng.range(10, 1000))));
    add(GridValue(static_cast<std::int64_t>(rng.range(10, 1000))));
    add(GridValue(static_cast<std::int64_t>(rng.range(180, 199))));
    add(GridValue(rng.pick(std::vector<double>{11.4, 11.8, 12.0, 12.2, 12.4})));
    add(GridValue(static_cast<std::int64_t>(rng.range(1, 4))));
    add(GridValue(static_cast<std::int64_t>(rng.pick(std::vector<int>{1, 4, 8, 16}))));
    add(GridValue(static_cast<std::int64_t>(rng.range(0, 1))));
    add(rng.range(0, 1) ? "true" : "false");
    // Three states as text, where "null" is a word and not a missing value.
    add(rng.pick(std::vector<QString>{"true", "false", "null"}));
    add(rng.range(0, 1) ? "true" : "false");
    add(QString::number(rng.range(100, 450)) + QStringLiteral("W"));
    add(QString::number(rng.range(100, 450)) + QStringLiteral("W"));
    add(GridValue(rng.real(0, 5)));
    add(GridValue(static_cast<std::int64_t>(rng.range(0, 500))));
    add(GridValue(rng.real(80, 100)));
    add(GridValue(static_cast<std::int64_t>(rng.range(1, 720))));
    // About one row in 21 is marked, and the others hold an empty string.
    add(rng.range(0, 20) == 0 ? "yes" : "");
    add(GridValue(rng.range(0, 1) == 1));
    add(GridValue(true));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace grid_sample_rows
