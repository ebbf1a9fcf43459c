#pragma once
// The server records of a servers reply as sent: each field a server row is made of, read in
// place from the reply's text by simdjson's on-demand reader. Texts point into the reader's
// buffers and stay valid until it reads another reply.

#include "domain/entities/grid_value.h"

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <simdjson.h>
#include <stdexcept>
#include <string_view>

namespace servers_records {

// Bytes that are not JSON: a failure of fetching the servers, not of one record.
class NotJson : public std::runtime_error {
 public:
  NotJson() : std::runtime_error("the reply is not valid JSON") {}
};

// A value as sent. Missing and null read alike. Texts point into the parser's buffer, lists
// and objects keep their JSON text as sent.
struct Sent {
  enum Kind : std::uint8_t { None, Bool, Int, UInt, Double, Text, Json } kind = None;
  bool flag = false;
  std::uint32_t size = 0;  // of the text
  union {                  // by kind; records are handed between threads, so they stay small
    std::int64_t whole = 0;
    std::uint64_t unsignedWhole;
    double number;
    const char* chars;  // Text and Json
  };

  std::string_view text() const { return {chars, size}; }
  void setText(std::string_view t) {
    chars = t.data();
    size = static_cast<std::uint32_t>(t.size());
  }
  bool isNumber() const { return kind == Int || kind == UInt || kind == Double; }
  double asDouble() const {
    return kind == Int ? static_cast<double>(whole) : kind == UInt ? static_cast<double>(unsignedWhole) : number;
  }
};

// A list field as sent: absent (or null), something else than a list, or a list kept as its
// JSON text. Feeds repeat the same few lists (GPU models, power limits) over and over, so a
// list is taken apart once per distinct text.
struct RawList {
  bool present = false;
  bool isList = false;
  std::uint32_t size = 0;
  const char* chars = nullptr;

  std::string_view json() const { return {chars, size}; }
};

// One server record as sent: the fields the row needs.
struct Record {
  Sent id, owner, mrl, onDemand, spot, rented, mb, cpu, cpus, ram, disk, diskSpeed, gpu, gpuram, netCc, netDown, netUp,
      pcieRev, pcieWidth, backendVersion, xfs, stockOc, ratingAvg, ratingCnt, reliability, cudaVersion, oc;
  RawList pl, stockPl, gpuArray, allowedCoins;

  void reset() {
    id = owner = mrl = onDemand = spot = rented = ratingAvg = ratingCnt = reliability = cudaVersion = oc = Sent();
    gpuArray = allowedCoins = RawList();
    resetSpecs();
  }
  void resetSpecs() {
    mb = cpu = cpus = ram = disk = diskSpeed = gpu = gpuram = netCc = netDown = netUp = pcieRev = pcieWidth = backendVersion =
        xfs = stockOc = Sent();
    pl = stockPl = RawList();
  }
};

// The whole JSON text parsed; NotJson when it is not JSON.
boost::json::value parseJson(std::string_view text);

// The cell value of a value as sent: JSON lists and objects become their text.
GridValue valueOf(const Sent& s);

// One value as sent; one field's key.
Sent readValue(simdjson::ondemand::value value);
std::string_view keyOf(simdjson::ondemand::field& field);

// Reads one record; a later copy of a key replaces an earlier one, as in any JSON reader.
void readRecord(simdjson::ondemand::value value, Record& record);

}  // namespace servers_records
