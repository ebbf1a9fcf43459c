#pragma once
// A server open for bidding in the spot auction, as the auction's snapshot describes it, and the
// fixed texts of its bids and GPUs. The Flash bid grid shows these texts and reads them back
// (the row colours, the bids and overclocking dialogs), so their form must not drift.

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SnapshotServerBid {
  std::int64_t owner = 0;  // the bidding user's id
  std::int64_t id = 0;     // the bid's id
  bool active = false;
  double price = 0;
  std::int64_t pl = 0;

  bool operator==(const SnapshotServerBid&) const = default;
};

struct SnapshotServerGpu {
  std::vector<std::int64_t> pl;
  std::vector<std::int64_t> memLock;
  std::vector<std::int64_t> coreLock;
  std::vector<std::int64_t> memOffset;
  std::vector<std::int64_t> coreOffset;
  QString model;

  bool operator==(const SnapshotServerGpu&) const = default;
};

struct SnapshotServer {
  QString id;  // the snapshot's key
  std::vector<SnapshotServerBid> bids;  // in the snapshot's order
  QString cpu;
  std::int64_t cores = 0;
  std::int64_t threads = 0;
  double ram = 0;
  std::vector<SnapshotServerGpu> gpus;  // in the snapshot's order
  double cuda = 0;
  std::int64_t maxRentalLength = 0;
  QString cc;  // country code
  std::int64_t host = 0;
  double reliability = 0;
  double minBid = 0;
  double energyPrice = 0;

  bool operator==(const SnapshotServer&) const = default;
};

namespace snapshot_text {

// "ID: 7 | Owner: 12 | Active: true | Price: 0.25 | PL: 300"; the price in the program's one
// number form (1.0, 0.25, 0.0004, 1e-7).
QString bid(const SnapshotServerBid& bid);
// "[1, 2, 3]"; "[]" when empty.
QString integers(const std::vector<std::int64_t>& values);
// "RTX 4090: pl: [..] | memLock: [..] | coreLock: [..] | memOffset: [..] | coreOffset: [..]".
QString gpu(const SnapshotServerGpu& gpu);
// "[" + the GPU texts joined by ", " + "]".
QString gpus(const std::vector<SnapshotServerGpu>& gpus);
// The active ones among `bids`, in order: "(" + bid texts joined by ", " + ")". Up to 5 are all
// written; 6 to 100 give the first three, "..." and the last two; more than 100 give the first
// when its text is at most 73 characters, then "..." (or "..." alone). None: "()".
QString activeBids(const std::vector<SnapshotServerBid>& bids);

// The same texts appended as UTF-8, for readers that build many rows and keep each distinct
// text once (all but a GPU model are ASCII).
void appendInteger(std::string& out, std::int64_t value);
void appendBid(std::string& out, const SnapshotServerBid& bid);
void appendIntegers(std::string& out, const std::vector<std::int64_t>& values);
void appendGpu(std::string& out, std::string_view modelUtf8, const std::vector<std::int64_t>& pl,
               const std::vector<std::int64_t>& memLock, const std::vector<std::int64_t>& coreLock,
               const std::vector<std::int64_t>& memOffset, const std::vector<std::int64_t>& coreOffset);
void appendActiveBids(std::string& out, const std::vector<SnapshotServerBid>& bids);

}  // namespace snapshot_text
