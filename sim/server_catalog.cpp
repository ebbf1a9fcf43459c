/*
 * Builds a made-up catalogue of GPU servers from a seed and turns it into JSON, once as a server
 * list and once as a snapshot keyed by server id. The constructor generates the records; find then
 * hands them out, also for changing. Each record keeps its own text for both forms, and the joined
 * text of each block of kBlock records is kept as well, so a request rebuilds only what was
 * dropped. After changing a record, call markChanged, or the old text goes on being served.
 * Building either document writes to these stores and takes no lock, so callers must keep such
 * calls and changes apart.
 */
#include "server_catalog.h"

#include "hardware_models.h"
#include "foundation/json_text.h"
#include "prng.h"

#include <boost/json.hpp>
#include <cmath>

namespace sim {

namespace json = boost::json;

namespace {

// Halves round away from zero. Ormix prices use two decimals, bitcoin prices eight, and network
// speeds one.
double round2(double v) { return std::round(v * 100.0) / 100.0; }
double round8(double v) { return std::round(v * 1e8) / 1e8; }
double round1(double v) { return std::round(v * 10.0) / 10.0; }

// An unsupported range becomes an empty list, so its key is still present in the snapshot; a
// supported one becomes its minimum and maximum.
json::array rangeList(const Range& r) {
  json::array a;
  if (r.supported) {
    a.emplace_back(r.min);
    a.emplace_back(r.max);
  }
  return a;
}

json::array intList(const std::vector<int>& values) {
  json::array a;
  a.reserve(values.size());
  for (int v : values) a.emplace_back(v);
  return a;
}

json::object bidObject(const Bid& b) {
  json::object o;
  o["owner"] = b.owner;
  o["id"] = b.id;
  o["active"] = b.active;
  o["to_cache"] = b.toCache;
  o["cached"] = b.cached;
  o["price"] = b.price;
  o["currency"] = b.currency;
  o["pl"] = b.pl;
  o["bid_too_low"] = b.tooLow;
  return o;
}

// Makes the key part of an estimate: letters and digits in lower case, each run of other
// characters as one dash, none at either end. "Model 70 (XT)" gives "model-70-xt". Names that
// differ only in punctuation or case get the same key.
std::string slug(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (!out.empty() && out.back() != '-') out += '-';
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

}  // namespace

ServerCatalog::ServerCatalog(std::uint64_t seed, std::size_t count) {
  servers_.reserve(count);
  // About nine servers to an owner, but at least 25 owners: 900 servers give 100 owners, 100
  // servers give 25.
  const std::size_t owners = std::max<std::size_t>(25, count / 9);
  for (std::size_t i = 0; i < count; ++i) servers_.push_back(generate(seed, i, owners));
  index_.reserve(count);
  // Maps ids to positions, so the records must not move afterwards. Ids cannot clash, since each
  // index has two of its own: index 3 gets 20006 or 20007.
  for (std::size_t i = 0; i < servers_.size(); ++i) index_[servers_[i].id] = i;
  // Rounds up so that a last, partly filled block counts: with blocks of 100, 250 servers would
  // need 3. The blocks start out null and are filled on first use.
  serverBlocks_.resize((count + kBlock - 1) / kBlock);
  snapshotBlocks_.resize(serverBlocks_.size());
}

// The draws come from a generator seeded by the seed and the index, so a record does not depend on
// the servers made before it. They are taken in sequence: adding, removing or moving a draw
// changes the values drawn after it for the same seed.
ServerRecord ServerCatalog::generate(std::uint64_t seed, std::size_t index, std::size_t owners) const {
  Prng p(Prng::mix(seed, index));
  ServerRecord s;
  // Ids grow with the index, with gaps, so they look like a real catalogue's.
  s.id = 20000 + static_cast<std::int64_t>(index) * 2 + p.range(0, 1);

  // The owner: all machines of one owner stand in one country.
  const auto ownerIndex = static_cast<std::uint64_t>(p.range(0, static_cast<std::int64_t>(owners) - 1));
  s.owner = 10000 + static_cast<std::int64_t>(ownerIndex) * 17;
  // A second generator, seeded by the owner instead of the server, gives the same country for each
  // server of that owner and takes no draw from p.
  Prng ownerPrng(Prng::mix(seed ^ 0x6f776e6572ULL, ownerIndex));
  s.cc = HardwareModels::countries()[ownerPrng.weighted(HardwareModels::countryWeights())];

  s.machineKind = static_cast<int>(p.weighted({45, 35, 20}));
  const auto& gpus = HardwareModels::gpus();
  // One weight for each GPU model, zeros included, because the drawn position is used as the
  // model's index. A model of weight 3 counts 6 on its own kind of machine, 3 when it is of kind 0
  // and the machine of kind 1, and otherwise 0.
  std::vector<int> gpuWeights;
  for (const auto& m : gpus) {
    int w = 0;
    if (m.machineKind == s.machineKind) w = m.weight * 2;
    else if (s.machineKind == 1 && m.machineKind == 0) w = m.weight;
    gpuWeights.push_back(w);
  }
  s.gpuModel = static_cast<int>(p.weighted(gpuWeights));
  const GpuModel& gpu = gpus[static_cast<std::size_t>(s.gpuModel)];
  // Each list of counts must match its weights below in length. With weights 2, 1, 4 and 5, a
  // machine of kind 0 has eight GPUs in 5 of 12 cases.
  static const std::vector<int> rigCounts = {4, 5, 6, 8}, wsCounts = {1, 2, 3, 4}, dcCounts = {1, 2, 4, 8};
  switch (s.machineKind) {
    case 0: s.gpuCount = rigCounts[p.weighted({2, 1, 4, 5})]; break;
    case 1: s.gpuCount = wsCounts[p.weighted({5, 4, 1, 3})]; break;
    default: s.gpuCount = dcCounts[p.weighted({2, 3, 4, 4})]; break;
  }
  s.shortGpuName = p.chance(0.2);
  // The record keeps its GPU count, but both documents then list no GPUs, and the server is set
  // offline further down.
  s.emptyGpuArray = p.chance(0.01);

  const auto& cpus = HardwareModels::cpus();
  std::vector<int> cpuWeights;
  for (const auto& c : cpus) cpuWeights.push_back(c.machineKind == s.machineKind ? 1 : 0);
  s.cpuModel = static_cast<int>(p.weighted(cpuWeights));

  const MachineParts& parts = HardwareModels::parts(s.machineKind);
  s.mb = p.pick(parts.boards);
  s.disk = p.pick(parts.disks);
  s.diskSpeed = static_cast<int>(p.range(parts.diskSpeedMin, parts.diskSpeedMax));
  // The fixed bounds need at least four memory choices here and three PCIe widths on the next
  // line.
  s.ramGb = parts.ramChoicesGb[p.range(0, 3)];
  s.pcieWidth = parts.pcieWidths[p.range(0, 2)];
  s.pcieRev = s.machineKind == 0 ? 3 : (s.machineKind == 2 ? 4 : static_cast<int>(p.range(3, 4)));
  // The speeds are drawn even when they will not be reported, so this flag does not shift the
  // later draws.
  s.hasNet = !p.chance(0.03);
  s.netDown = round1(p.uniform(parts.netDownMin, parts.netDownMax));
  s.netUp = round1(s.netDown * p.uniform(0.3, 1.0));
  s.backendVersion = static_cast<int>(p.range(14, 19));
  static const std::vector<double> cudas = {11.8, 12.0, 12.2, 12.4, 12.6};
  s.cuda = cudas[p.weighted({2, 2, 5, 4, 2})];
  s.xfs = s.machineKind == 2 ? (p.chance(0.8) ? 1 : 0) : (p.chance(0.3) ? 1 : 0);
  s.stockOc = p.chance(0.5);
  const int ocReport = static_cast<int>(p.weighted({35, 60, 5}));  // false, true, not reported
  s.oc = ocReport == 2 ? -1 : ocReport;

  // Power limits: mostly as shipped, some lowered by the owner, a few machines report none.
  const int plState = static_cast<int>(p.weighted({68, 20, 9, 3}));
  s.stockPl.assign(static_cast<std::size_t>(s.gpuCount), gpu.stockPl);
  s.pl = s.stockPl;
  if (plState == 1) {
    // For a stock limit of 300 and a factor of 0.7 this gives 210; if the model's minimum is 250,
    // the cards get 250.
    const int lowered = static_cast<int>(std::round(gpu.stockPl * p.uniform(0.6, 0.9)));
    for (auto& v : s.pl) v = std::max(gpu.pl.min, lowered);
    // Leaves the last card as shipped, so that limits can differ within one machine.
    if (s.gpuCount > 1 && p.chance(0.3)) s.pl.back() = gpu.stockPl;
    if (s.pl == s.stockPl) s.pl.front() = std::max(gpu.pl.min, gpu.stockPl - 20);
  }
  // States 0 and 1, 88 in 100, report both lists; state 2 reports neither; state 3 reports only
  // the stock limits.
  s.hasPl = plState <= 1;
  s.hasStockPl = plState != 2;

  s.hasRating = !p.chance(0.05);
  s.ratingAvg = round2(p.uniform(3.2, 5.0));
  s.ratingCnt = static_cast<int>(p.range(0, 420));
  const double u = p.unit();
  // Squaring the draw crowds the values near 100: a draw of 0.5 gives 95.5, and the lowest is 82.
  // Values under 85, about 9 in 100, mark the host as flaky below.
  s.reliability = round2(100.0 - u * u * 18.0);

  // A value of -1 means the server states no list of coins: serverObject then leaves out
  // "allowed_coins" but still gives Ormix prices.
  s.allowedCoins = std::vector<int>{2, 3, 1, -1}[p.weighted({60, 33, 4, 3})];
  const double usdPerDay = gpu.usdPerDay * s.gpuCount * p.uniform(0.55, 1.6);
  const double spotRatio = p.uniform(0.45, 0.8);
  // Both currencies start from the same dollar price and share one spot ratio, so they agree up to
  // rounding.
  s.onDemandOrmix = round2(usdPerDay / kOrmixUsd);
  s.spotOrmix = round2(s.onDemandOrmix * spotRatio);
  s.onDemandBtc = round8(usdPerDay / kBtcUsd);
  s.spotBtc = round8(s.onDemandBtc * spotRatio);
  s.hasSpot = !p.chance(0.05);

  s.baseRental = static_cast<int>(p.weighted({55, 30, 15}));
  s.rentedKeyMissing = p.chance(0.02);
  s.verified = !p.chance(0.1);

  static const std::vector<int> mrls = {24, 48, 72, 168, 336, 720};
  s.mrlHours = p.chance(0.03) ? 0 : mrls[p.weighted({2, 2, 3, 5, 3, 4})];
  // The chance is drawn before the empty list is looked at, so the draw is taken either way.
  s.online = !p.chance(0.08) && !s.emptyGpuArray;
  s.workingProperly = p.chance(0.05) ? 0 : 1;
  if (!s.online && p.chance(0.5)) s.workingProperly = -1;  // offline machines often do not report it
  // A very low spot price can round to zero; the minimum bid is then taken from half the on-demand
  // price.
  s.minBid = s.spotOrmix > 0 ? s.spotOrmix : round2(s.onDemandOrmix * 0.5);
  s.energyPrice = std::round(p.uniform(0.04, 0.32) * 1000.0) / 1000.0;
  s.flakyHost = s.reliability < 85.0;  // unreliable hosts fail a new rental now and then

  // Bids: most servers have none or a few; some many; one very many.
  int bidCount = std::vector<int>{0, 1, 2, 3, 4, 8}[p.weighted({40, 25, 15, 7, 5, 6})];
  // The 8 only stands for "many" and is replaced by 6 to 12.
  if (bidCount == 8) bidCount = static_cast<int>(p.range(6, 12));
  // The eighth server gets 120 bids whatever was drawn, so a catalogue of that size or more has
  // one very long list.
  if (index == 7) bidCount = 120;
  // Each server has 200 bid ids to itself, so a bid count above that would run into the next
  // server's. Index 7 uses 700001400 to 700001519.
  const std::int64_t bidBase = 700000000 + static_cast<std::int64_t>(index) * 200;
  bool spotTaken = false;
  for (int k = 0; k < bidCount; ++k) {
    Bid b;
    b.id = bidBase + k;
    b.owner = p.range(100000, 999999);
    b.toCache = p.chance(0.2);
    b.cached = p.chance(0.1);
    b.pl = static_cast<int>(p.range(gpu.pl.min, gpu.pl.max));
    // About 8 in 100 bids lie under the minimum and are marked too low; only the others get a
    // chance to be active.
    if (p.chance(0.08)) {
      b.price = round2(s.minBid * p.uniform(0.5, 0.95));
      b.tooLow = true;
    } else {
      b.price = round2(s.minBid * p.uniform(1.0, 1.6));
      b.active = bidCount > 5 ? p.chance(0.85) : p.chance(0.55);
    }
    spotTaken = spotTaken || b.active;
    s.bids.push_back(b);
  }
  // A base rental of 2 needs an active bid behind it, and falls back to 0 without one.
  if (s.baseRental == 2 && !spotTaken) s.baseRental = 0;
  return s;
}

// Gives null for an unknown id. The pointer leads into the catalogue itself, not to a copy.
ServerRecord* ServerCatalog::find(std::int64_t id) {
  const auto it = index_.find(id);
  return it == index_.end() ? nullptr : &servers_[it->second];
}

const ServerRecord* ServerCatalog::find(std::int64_t id) const {
  const auto it = index_.find(id);
  return it == index_.end() ? nullptr : &servers_[it->second];
}

// The block is worked out from the record's address, so server must be the catalogue's own
// element, never a copy. Both levels have to go: a kept block would still be served, and a block
// rebuilt from kept record text would be just as old. Replies that already hold a block keep its
// old text alive.
void ServerCatalog::markChanged(ServerRecord& server) {
  server.serverJson.clear();
  server.snapshotJson.clear();
  const auto block = static_cast<std::size_t>(&server - servers_.data()) / kBlock;
  serverBlocks_[block].reset();
  snapshotBlocks_[block].reset();
}

// All GPU names in both documents come from here, so one server shows the same form, short or
// full, throughout.
std::string ServerCatalog::gpuName(const ServerRecord& server) const {
  const GpuModel& gpu = HardwareModels::gpus()[static_cast<std::size_t>(server.gpuModel)];
  return server.shortGpuName ? gpu.shortName : gpu.name;
}

std::string ServerCatalog::gpuDescription(const ServerRecord& server) const {
  return std::to_string(server.gpuCount) + "x " + gpuName(server);
}

json::object ServerCatalog::specs(const ServerRecord& s) const {
  const GpuModel& gpu = HardwareModels::gpus()[static_cast<std::size_t>(s.gpuModel)];
  const CpuModel& cpu = HardwareModels::cpus()[static_cast<std::size_t>(s.cpuModel)];
  json::object o;
  o["mb"] = s.mb;
  o["cpu"] = cpu.name;
  o["cpus"] = std::to_string(cpu.cores) + "/" + std::to_string(cpu.threads);
  // A machine with 64 GB shows 62.6 here, while the snapshot gives the plain 64.
  o["ram"] = round1(s.ramGb * 0.978);  // what the OS reports
  o["disk"] = s.disk;
  o["disk_speed"] = s.diskSpeed;
  o["gpu"] = gpuDescription(s);
  o["gpuram"] = gpu.vramGb;
  if (s.hasNet) {
    o["net"] = json::object{{"cc", s.cc}, {"down", s.netDown}, {"up", s.netUp}};
  }
  o["pcie_rev"] = s.pcieRev;
  o["pcie_width"] = s.pcieWidth;
  o["backend_version"] = s.backendVersion;
  o["xfs"] = s.xfs;
  o["stock_oc"] = s.stockOc;
  if (s.hasPl) o["pl"] = intList(s.pl);
  if (s.hasStockPl) o["stock_pl"] = intList(s.stockPl);
  return o;
}

// What a server does not report is left out instead of written as null: readers must expect
// "spot", "rented", "rating", "allowed_coins" and "oc" to be missing.
json::object ServerCatalog::serverObject(const ServerRecord& s) const {
  json::object o;
  o["id"] = s.id;
  o["owner"] = s.owner;
  o["mrl"] = s.mrlHours;
  json::object onDemand, spot;
  const bool btc = s.allows(kBitcoin);
  const bool ormix = s.allowedCoins < 0 || s.allows(kOrmix);
  if (btc) onDemand[kBitcoin] = s.onDemandBtc;
  if (ormix) onDemand[kOrmix] = s.onDemandOrmix;
  if (btc) spot[kBitcoin] = s.spotBtc;
  if (ormix) spot[kOrmix] = s.spotOrmix;
  json::object price;
  price["on_demand"] = std::move(onDemand);
  if (s.hasSpot) price["spot"] = std::move(spot);
  o["price"] = std::move(price);
  if (!s.rentedKeyMissing) o["rented"] = s.rented();
  o["specs"] = specs(s);
  if (s.hasRating) o["rating"] = json::object{{"avg", s.ratingAvg}, {"cnt", s.ratingCnt}};
  o["reliability"] = s.reliability;
  json::array gpuArray;
  if (!s.emptyGpuArray)
    for (int i = 0; i < s.gpuCount; ++i) gpuArray.emplace_back(gpuName(s));
  o["gpu_array"] = std::move(gpuArray);
  if (s.allowedCoins >= 0) {
    json::array coins;
    if (btc) coins.emplace_back(kBitcoin);
    if (s.allows(kOrmix)) coins.emplace_back(kOrmix);
    o["allowed_coins"] = std::move(coins);
  }
  o["cuda_version"] = s.cuda;
  if (s.oc >= 0) o["oc"] = s.oc == 1;
  return o;
}

json::object ServerCatalog::snapshotObject(const ServerRecord& s) const {
  const GpuModel& gpu = HardwareModels::gpus()[static_cast<std::size_t>(s.gpuModel)];
  const CpuModel& cpu = HardwareModels::cpus()[static_cast<std::size_t>(s.cpuModel)];
  json::object o;
  o["online"] = s.online;
  o["on_demand_rented"] = s.onDemandRented();
  if (s.workingProperly >= 0) o["working_properly"] = s.workingProperly == 1;
  o["max_rental_length"] = s.mrlHours;
  json::array bids;
  bids.reserve(s.bids.size());
  for (const Bid& b : s.bids) bids.emplace_back(bidObject(b));
  o["bids"] = std::move(bids);
  o["cpu"] = cpu.name;
  o["cores"] = cpu.cores;
  o["threads"] = cpu.threads;
  o["ram"] = s.ramGb;
  json::array gpus;
  if (!s.emptyGpuArray) {
    for (int i = 0; i < s.gpuCount; ++i) {
      json::object g;
      g["model"] = gpuName(s);
      g["pl"] = rangeList(gpu.pl);
      g["mem_lock"] = rangeList(gpu.memLock);
      g["core_lock"] = rangeList(gpu.coreLock);
      g["mem_offset"] = rangeList(gpu.memOffset);
      g["core_offset"] = rangeList(gpu.coreOffset);
      gpus.emplace_back(std::move(g));
    }
  }
  o["gpus"] = std::move(gpus);
  // The version is a string in the snapshot but a number in the server list.
  o["cuda"] = json_text::write(json::value(s.cuda));
  o["cc"] = s.cc;
  o["host"] = s.owner;
  // The snapshot gives reliability as a fraction with four decimals: 95.5 becomes 0.955.
  o["reliability"] = std::round(s.reliability * 100.0) / 10000.0;
  o["min_bid"] = s.minBid;
  o["energy_price"] = s.energyPrice;
  return o;
}

ServerCatalog::Pieces ServerCatalog::serversArray() {
  static const auto open = std::make_shared<const std::string>("[");
  static const auto close = std::make_shared<const std::string>("]");
  Pieces pieces{open};
  for (std::size_t b = 0; b < serverBlocks_.size(); ++b) {
    // A null block was never built or was dropped by markChanged. Rebuilding it writes only the
    // records whose own text is empty and joins the rest as they are.
    if (!serverBlocks_[b]) {
      auto text = std::make_shared<std::string>();
      for (std::size_t i = b * kBlock; i < std::min(servers_.size(), (b + 1) * kBlock); ++i) {
        ServerRecord& s = servers_[i];
        if (s.serverJson.empty()) s.serverJson = json_text::write(serverObject(s));
        // Only the very first server goes without a comma. Later blocks therefore begin with one,
        // and the pieces join up with nothing between them.
        if (i > 0) *text += ',';
        *text += s.serverJson;
      }
      serverBlocks_[b] = std::move(text);
    }
    pieces.push_back(serverBlocks_[b]);
  }
  pieces.push_back(close);
  return pieces;
}

// Works as serversArray does, with its own texts and blocks, but writes an object with the server
// ids as keys. An empty catalogue gives just the two braces.
ServerCatalog::Pieces ServerCatalog::snapshotDocument() {
  static const auto open = std::make_shared<const std::string>("{");
  static const auto close = std::make_shared<const std::string>("}");
  Pieces pieces{open};
  for (std::size_t b = 0; b < snapshotBlocks_.size(); ++b) {
    if (!snapshotBlocks_[b]) {
      auto text = std::make_shared<std::string>();
      for (std::size_t i = b * kBlock; i < std::min(servers_.size(), (b + 1) * kBlock); ++i) {
        ServerRecord& s = servers_[i];
        if (s.snapshotJson.empty()) s.snapshotJson = json_text::write(snapshotObject(s));
        if (i > 0) *text += ',';
        *text += '"';
        *text += std::to_string(s.id);
        *text += "\":";
        *text += s.snapshotJson;
      }
      snapshotBlocks_[b] = std::move(text);
    }
    pieces.push_back(snapshotBlocks_[b]);
  }
  pieces.push_back(close);
  return pieces;
}

// Walks the whole catalogue; the ids come out in rising order because they grow with the index.
std::vector<std::int64_t> ServerCatalog::ownedBy(std::int64_t owner) const {
  std::vector<std::int64_t> ids;
  for (const auto& s : servers_)
    if (s.owner == owner) ids.push_back(s.id);
  return ids;
}

// Draws on the hardware tables alone, so changes to servers do not affect it. Models without an
// estimate name are skipped.
json::object ServerCatalog::miningEstimates() {
  auto estimate = [](const std::string& name, const char* type, const std::string& ticker, double usd) {
    json::object o;
    o["device"] = json::object{{"name", name}, {"type", type}};
    o["revenue24"] = json::object{{"ticker", ticker}, {"revenueUSD24", usd}};
    return o;
  };
  json::object gpuEstimates, cpuEstimates;
  for (const auto& m : HardwareModels::gpus())
    if (!m.estimateName.empty())
      gpuEstimates["gpu-" + slug(m.estimateName)] = estimate(m.estimateName, "GPU", m.ticker, m.miningUsd);
  for (const auto& c : HardwareModels::cpus())
    if (!c.estimateName.empty())
      cpuEstimates["cpu-" + slug(c.estimateName)] = estimate(c.estimateName, "CPU", c.ticker, c.miningUsd);
  // These come last, so an extra estimate whose name gives an existing key replaces that entry.
  for (const auto& e : HardwareModels::extraEstimates()) {
    auto& target = e.gpu ? gpuEstimates : cpuEstimates;
    target[(e.gpu ? "gpu-" : "cpu-") + slug(e.name)] = estimate(e.name, e.gpu ? "GPU" : "CPU", e.ticker, e.usd);
  }
  json::object data;
  data["gpuEstimates"] = std::move(gpuEstimates);
  data["cpuEstimates"] = std::move(cpuEstimates);
  return data;
}

}  // namespace sim
