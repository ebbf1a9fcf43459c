#pragma once
// What the benchmarks share: finding the built programs, asking the demo marketplace for a
// reply body, and keeping each run's time by name.

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <simdjson.h>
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

// The yardstick of the feed benchmarks: simdjson's DOM parse of a reply's bytes with a reused
// parser; the first parse, which sizes its buffers, is left out.
inline void simdjsonDomParse(benchmark::State& state, const char* data, std::size_t size) {
  simdjson::dom::parser parser;
  const simdjson::padded_string padded(data, size);
  {
    simdjson::dom::element document;
    if (parser.parse(padded).get(document) != simdjson::SUCCESS) state.SkipWithError("simdjson failed");
  }
  for (auto _ : state) {
    simdjson::dom::element document;
    if (parser.parse(padded).get(document) != simdjson::SUCCESS) state.SkipWithError("simdjson failed");
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// The median of five runs of ours against that of the yardstick, for one argument.
inline double medianRatio(const std::map<std::string, double>& times, const std::string& ours, const std::string& base, int arg) {
  const std::string suffix = "/" + std::to_string(arg) + "/repeats:5_median";
  const auto a = times.find(ours + suffix);
  const auto b = times.find(base + suffix);
  return a == times.end() || b == times.end() || b->second <= 0 ? 0.0 : a->second / b->second;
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
