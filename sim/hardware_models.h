#pragma once
// The hardware that the demo marketplace's servers are built from: GPU and CPU models with
// prices, mining estimates and overclocking ranges, and the parts lists of three kinds of machine.

#include <string>
#include <vector>

namespace sim {

struct Range {
  int min = 0;
  int max = 0;
  bool supported = true;  // an unsupported parameter has an empty range list
};

struct GpuModel {
  std::string name;          // the full name, as most owners' machines report it
  std::string shortName;     // the name without the vendor, as some machines report it
  std::string estimateName;  // device name in the mining estimates; empty: no estimate
  int vramGb = 0;
  double usdPerDay = 0;      // typical rental price of one GPU per day
  double miningUsd = 0;      // mining revenue of one GPU per day
  std::string ticker;
  Range pl, memLock, coreLock, memOffset, coreOffset;
  int stockPl = 0;
  int machineKind = 0;       // 0 mining rig, 1 workstation, 2 data centre
  int weight = 1;
};

struct CpuModel {
  std::string name;
  int cores = 0;
  int threads = 0;
  std::string estimateName;  // empty: no estimate
  double miningUsd = 0;
  std::string ticker;
  int machineKind = 0;
};

struct MachineParts {
  std::vector<std::string> boards;
  std::vector<std::string> disks;
  int diskSpeedMin = 0, diskSpeedMax = 0;
  int ramChoicesGb[4] = {0, 0, 0, 0};
  int pcieWidths[3] = {0, 0, 0};
  double netDownMin = 0, netDownMax = 0;
};

class HardwareModels {
 public:
  static const std::vector<GpuModel>& gpus();
  static const std::vector<CpuModel>& cpus();
  static const MachineParts& parts(int machineKind);
  static const std::vector<std::string>& countries();
  static const std::vector<int>& countryWeights();

  // Estimates for hardware that no demo server has (the estimates feed covers more than the market).
  struct ExtraEstimate { std::string name; std::string ticker; double usd; bool gpu; };
  static const std::vector<ExtraEstimate>& extraEstimates();
};

}  // namespace sim
