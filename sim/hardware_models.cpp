/*
 * Supplies the fixed hardware and country tables from which machines can be put together. Each
 * accessor builds its table on the first call and then returns a const reference to that same
 * object, so callers share it without copying and may keep the reference while the program runs.
 * The machine kind ties tables together: a graphics card row carries 0, 1 or 2, and parts() takes
 * that number to choose boards, disks and sizes. Rows are filled by position, so the order of
 * values matters throughout.
 */
#include "hardware_models.h"

namespace sim {

namespace {

// Makes a range that exists; the offsets may run below zero, as in r(-200, 200).
Range r(int lo, int hi) { return Range{lo, hi, true}; }
// The false flag, not the zeros, marks a setting the card does not offer, since 0 can lie inside a
// real range.
Range none() { return Range{0, 0, false}; }

// Builds one row from positional values. Neighbouring parameters often share a type, so two
// swapped ranges or numbers would still compile; check a new row against this order: limits pl and
// stockPl, memory lock, core lock, memory offset, core offset, kind, weight.
GpuModel gpu(std::string name, std::string shortName, std::string estimate, int vram, double usd, double mining,
             std::string ticker, Range pl, int stockPl, Range memLock, Range coreLock, Range memOffset,
             Range coreOffset, int kind, int weight) {
  GpuModel m;
  m.name = std::move(name);
  m.shortName = std::move(shortName);
  m.estimateName = std::move(estimate);
  m.vramGb = vram;
  m.usdPerDay = usd;
  m.miningUsd = mining;
  m.ticker = std::move(ticker);
  m.pl = pl;
  m.stockPl = stockPl;
  m.memLock = memLock;
  m.coreLock = coreLock;
  m.memOffset = memOffset;
  m.coreOffset = coreOffset;
  m.machineKind = kind;
  m.weight = weight;
  return m;
}

}  // namespace

// Reading the first row: 11 GB, 0.11 USD a day, 0.13 from mining ETC, pl 125 to 300 with 250 as
// stock, no memory lock, core lock 139 to 2050, then the two offsets, kind 0 and weight 6. In
// every row stockPl lies within pl, and a row with an empty estimate name also has mining 0 and an
// empty ticker. Keep both rules when adding a card.
const std::vector<GpuModel>& HardwareModels::gpus() {
  // Estimate names: most as the full name; some as the short one (both normalise to the same key);
  // data-centre cards have none, as mining estimates do not list them.
  static const std::vector<GpuModel> models = {
      gpu("NVIDIA GeForce GTX 1080 Ti", "GeForce GTX 1080 Ti", "NVIDIA GeForce GTX 1080 Ti", 11, 0.11, 0.13, "ETC",
          r(125, 300), 250, none(), r(139, 2050), r(-1000, 1500), r(-200, 200), 0, 6),
      gpu("NVIDIA GeForce GTX 1660 SUPER", "GeForce GTX 1660 SUPER", "NVIDIA GeForce GTX 1660 SUPER", 6, 0.05, 0.06,
          "RVN", r(62, 125), 125, none(), r(300, 2100), r(-1000, 2000), r(-200, 200), 0, 5),
      gpu("NVIDIA GeForce RTX 2070 SUPER", "GeForce RTX 2070 SUPER", "NVIDIA GeForce RTX 2070 SUPER", 8, 0.09, 0.11,
          "RVN", r(125, 260), 215, r(405, 7001), r(300, 2100), r(-1000, 2000), r(-300, 300), 0, 4),
      gpu("NVIDIA GeForce RTX 2080 Ti", "GeForce RTX 2080 Ti", "NVIDIA GeForce RTX 2080 Ti", 11, 0.14, 0.16, "ERG",
          r(100, 330), 250, r(405, 7000), r(300, 2100), r(-1000, 2000), r(-300, 300), 1, 4),
      gpu("NVIDIA GeForce RTX 3060", "GeForce RTX 3060", "NVIDIA GeForce RTX 3060", 12, 0.10, 0.10, "XNA", r(100, 170),
          170, r(405, 7501), r(210, 2100), r(-2000, 3000), r(-500, 500), 0, 9),
      gpu("NVIDIA GeForce RTX 3060 Ti", "GeForce RTX 3060 Ti", "GeForce RTX 3060 Ti", 8, 0.11, 0.12, "ETC",
          r(100, 220), 200, r(405, 7001), r(210, 2100), r(-2000, 3000), r(-500, 500), 0, 8),
      gpu("NVIDIA GeForce RTX 3070", "GeForce RTX 3070", "NVIDIA GeForce RTX 3070", 8, 0.13, 0.13, "ETC", r(100, 240),
          220, r(405, 7001), r(210, 2100), r(-2000, 3000), r(-500, 500), 0, 8),
      gpu("NVIDIA GeForce RTX 3080", "GeForce RTX 3080", "GeForce RTX 3080", 10, 0.19, 0.21, "ETC", r(100, 370), 320,
          r(405, 9501), r(210, 2100), r(-2000, 3000), r(-500, 500), 1, 7),
      gpu("NVIDIA GeForce RTX 3080 Ti", "GeForce RTX 3080 Ti", "NVIDIA GeForce RTX 3080 Ti", 12, 0.22, 0.24, "ERG",
          r(100, 400), 350, r(405, 9501), r(210, 2100), r(-2000, 3000), r(-500, 500), 1, 5),
      gpu("NVIDIA GeForce RTX 3090", "GeForce RTX 3090", "NVIDIA GeForce RTX 3090", 24, 0.27, 0.28, "NEXA", r(100, 390),
          350, r(405, 9751), r(210, 2100), r(-2000, 3000), r(-500, 500), 1, 8),
      gpu("NVIDIA GeForce RTX 4060 Ti", "GeForce RTX 4060 Ti", "NVIDIA GeForce RTX 4060 Ti", 16, 0.12, 0.11, "XNA",
          r(100, 165), 165, r(405, 9001), r(210, 3105), r(-2000, 3000), r(-500, 500), 1, 4),
      gpu("NVIDIA GeForce RTX 4070", "GeForce RTX 4070", "NVIDIA GeForce RTX 4070", 12, 0.17, 0.15, "XNA", r(100, 215),
          200, r(405, 10501), r(210, 3105), r(-2000, 3000), r(-500, 500), 1, 4),
      gpu("NVIDIA GeForce RTX 4070 Ti", "GeForce RTX 4070 Ti", "NVIDIA GeForce RTX 4070 Ti", 12, 0.21, 0.19, "KLS",
          r(150, 366), 285, r(405, 10501), r(210, 3105), r(-2000, 3000), r(-500, 500), 1, 4),
      gpu("NVIDIA GeForce RTX 4080", "GeForce RTX 4080", "NVIDIA GeForce RTX 4080", 16, 0.32, 0.30, "KLS", r(150, 516),
          320, r(405, 11201), r(210, 3105), r(-2000, 3000), r(-500, 500), 1, 4),
      gpu("NVIDIA GeForce RTX 4090", "GeForce RTX 4090", "NVIDIA GeForce RTX 4090", 24, 0.55, 0.48, "KLS", r(150, 600),
          450, r(405, 10501), r(210, 3105), r(-2000, 3000), r(-500, 500), 1, 9),
      gpu("NVIDIA RTX A4000", "RTX A4000", "NVIDIA RTX A4000", 16, 0.16, 0.11, "XNA", r(70, 140), 140,
          r(405, 7001), r(210, 2100), r(-1000, 1000), r(-200, 200), 2, 3),
      gpu("NVIDIA RTX A5000", "RTX A5000", "", 24, 0.25, 0, "", r(100, 230), 230, r(405, 8001), r(210, 2100),
          r(-1000, 1000), r(-200, 200), 2, 3),
      gpu("NVIDIA RTX A6000", "RTX A6000", "", 48, 0.45, 0, "", r(100, 300), 300, r(405, 8001), r(210, 2100),
          r(-1000, 1000), r(-200, 200), 2, 2),
      gpu("Tesla V100-SXM2-32GB", "Tesla V100-SXM2-32GB", "", 32, 0.35, 0, "", r(150, 300), 300, none(),
          r(135, 1530), none(), none(), 2, 2),
      gpu("NVIDIA A100 80GB PCIe", "A100 80GB PCIe", "", 80, 1.10, 0, "", r(150, 300), 300, none(), r(210, 1410),
          none(), none(), 2, 2),
      gpu("NVIDIA H100 PCIe", "H100 PCIe", "", 80, 2.10, 0, "", r(200, 350), 350, none(), r(345, 1755), none(),
          none(), 2, 1),
  };
  // The table is const and its first construction is synchronised by the language, so request
  // threads can read it without a lock.
  return models;
}

// The reported name and the estimate name are separate on purpose: "Intel(R) Core(TM) i7-8700 CPU
// @ 3.20GHz" stands beside "Intel Core(TM) i7-8700", without "(R)", "CPU" and the clock but still
// with "(TM)". Changing either text can break the match between them. Rows with an empty estimate
// name have 0 and an empty ticker in the next two places.
const std::vector<CpuModel>& HardwareModels::cpus() {
  // Estimate names either as the machines report them (AMD, and one Intel Xeon whose reported name
  // keeps "(R)", "CPU" and the clock, so normalising it does not find the estimate) or already in
  // the short Intel form that normalising the reported name gives.
  static const std::vector<CpuModel> models = {
      {"Intel(R) Celeron(R) CPU G3930 @ 2.90GHz", 2, 2, "", 0, "", 0},
      {"Intel(R) Core(TM) i3-10100F CPU @ 3.60GHz", 4, 8, "Intel Core(TM) i3-10100F", 0.03, "XMR", 0},
      {"Intel(R) Core(TM) i5-12400F", 6, 12, "Intel Core(TM) i5-12400F", 0.07, "XMR", 0},
      {"AMD Ryzen 5 3600 6-Core Processor", 6, 12, "AMD Ryzen 5 3600 6-Core Processor", 0.08, "XMR", 0},
      {"Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", 6, 12, "Intel Core(TM) i7-8700", 0.06, "QRL", 1},
      {"Intel(R) Core(TM) i9-9900K CPU @ 3.60GHz", 8, 16, "Intel Core(TM) i9-9900K", 0.09, "XMR", 1},
      {"AMD Ryzen 9 5950X 16-Core Processor", 16, 32, "AMD Ryzen 9 5950X 16-Core Processor", 0.33, "ZEPH", 1},
      {"AMD Ryzen 9 7950X 16-Core Processor", 16, 32, "AMD Ryzen 9 7950X 16-Core Processor", 0.41, "XMR", 1},
      {"AMD Ryzen Threadripper PRO 3975WX 32-Cores", 32, 64, "AMD Ryzen Threadripper PRO 3975WX 32-Cores", 0.52,
       "XMR", 1},
      {"AMD EPYC 7302 16-Core Processor", 16, 32, "AMD EPYC 7302 16-Core Processor", 0.21, "XMR", 2},
      {"AMD EPYC 7543 32-Core Processor", 32, 64, "AMD EPYC 7543 32-Core Processor", 0.46, "XMR", 2},
      {"AMD EPYC 7763 64-Core Processor", 64, 128, "", 0, "", 2},
      {"Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz", 14, 28, "Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz", 0.12, "XMR",
       2},
      {"Intel(R) Xeon(R) Gold 6248R CPU @ 3.00GHz", 24, 48, "", 0, "", 2},
  };
  return models;
}

// All three sets are built on the first call, whichever kind is asked for, because control passes
// their definitions before the switch.
const MachineParts& HardwareModels::parts(int machineKind) {
  // Repeated sizes are deliberate entries, not duplicates to tidy away: in {8, 8, 16, 16} an even
  // pick by index gives each size half the time, and in {1, 1, 4} it gives 1 two times in three.
  static const MachineParts rig{
      {"Octominer X12", "BTC-S37", "ASRock H110 Pro BTC+", "Biostar TB360-BTC PRO 2.0"},
      {"KINGSTON SA400S37240G 223GB", "Netac SSD 128GB 119GB", "Patriot P210 256GB 238GB"},
      280, 560, {8, 8, 16, 16}, {1, 1, 4}, 40, 600};
  // Disk texts end in the size counted in binary units: 2000 GB is 2,000,000,000,000 bytes, which
  // divided by 2^30 gives about 1863, hence "2000GB 1863GB" in one name.
  static const MachineParts workstation{
      {"ASUS PRIME Z390-A", "MSI MAG B550 TOMAHAWK", "Gigabyte X570 AORUS ELITE", "ASUS ROG STRIX Z690-E GAMING WIFI"},
      {"Samsung SSD 970 EVO Plus 1TB 931GB", "WD_BLACK SN850X 2000GB 1863GB", "Samsung SSD 980 PRO 2TB 1863GB"},
      1500, 6900, {32, 64, 64, 128}, {8, 16, 16}, 200, 2500};
  static const MachineParts dataCentre{
      {"Supermicro H12SSL-i", "ASRock Rack ROMED8-2T", "Gigabyte MZ32-AR0-00", "Supermicro X11DPG-OT-CPU"},
      {"SAMSUNG MZQL23T8HCLS-00A07 3.5TB", "INTEL SSDPE2KX040T8 3.7TB", "Micron_7450_MTFDKCC3T8TFR 3.5TB"},
      2500, 6800, {256, 512, 512, 1024}, {16, 16, 16}, 900, 10000};
  // Kind 2 and any number outside 0 to 2, negative ones included, get the data-centre set without
  // an error. A new kind therefore needs its own case, or it silently receives these parts.
  switch (machineKind) {
    case 0: return rig;
    case 1: return workstation;
    default: return dataCentre;
  }
}

// Order matters here: countryWeights() lists its numbers in the same order, so a code added,
// removed or moved needs the same change there.
const std::vector<std::string>& HardwareModels::countries() {
  static const std::vector<std::string> codes = {"US", "DE", "PL", "CZ", "NL", "FI", "CA", "UA", "SE", "GB",
                                                 "FR", "VN", "HK", "SG", "BR", "JP", "KZ", "RO"};
  return codes;
}

const std::vector<int>& HardwareModels::countryWeights() {
  // Eighteen numbers for eighteen codes: US has 14, DE 12, and RO at the end 3. They add up to 91,
  // so they are not percentages; US holds 14 of 91, about 15 in a hundred.
  static const std::vector<int> weights = {14, 12, 9, 5, 6, 4, 5, 6, 3, 4, 3, 5, 3, 2, 3, 2, 2, 3};
  return weights;
}

// Estimates for hardware that appears in neither gpus() nor cpus(), so no machine built from those
// tables has it. The last value is true for the three graphics cards and false for the processor.
const std::vector<HardwareModels::ExtraEstimate>& HardwareModels::extraEstimates() {
  static const std::vector<ExtraEstimate> extra = {
      {"NVIDIA GeForce RTX 3050", "XNA", 0.05, true},
      {"NVIDIA GeForce GTX 1070", "RVN", 0.06, true},
      {"AMD Radeon RX 6800 XT", "ETC", 0.17, true},
      {"AMD Ryzen 7 5800X 8-Core Processor", "XMR", 0.16, false},
  };
  return extra;
}

}  // namespace sim
