#pragma once
// What the benchmarks share: finding the built programs, asking the demo marketplace for a
// reply body, and keeping each run's time by name.

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench_support {

// The folder of the built programs: BRIMVALE_BIN_DIR, or bin/ beside this benchmark's folder.
inline std::string binDir() {
  if (const char* dir = std::getenv("BRIMVALE_BIN_DIR")) return dir;
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "build/bin";
  std::string exe(path, static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/')) + "/../bin";
}

// One reply body from the demo marketplace, e.g. demoDump("servers --servers 50000").
inline std::string demoDump(const std::string& arguments) {
  std::string text;
  const std::string command = binDir() + "/brimvale-demo-market --seed 1 --dump " + arguments;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  char buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  if (::pclose(pipe) != 0 || text.empty()) throw std::runtime_error("the demo marketplace gave no reply: " + command);
  return text;
}

// Keeps the real time of each run and aggregate, by name.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace bench_support
