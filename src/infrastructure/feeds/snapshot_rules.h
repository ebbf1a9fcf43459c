#pragma once
// What both readers of the spot auction's snapshot share: the keys of a server, a bid and a GPU
// in the order they are checked, where a failure is and how it reads, the "cuda" number and
// the rig id's number.

#include "domain/fields/flashbid_fields.h"
#include "infrastructure/feeds/dom_members.h"

#include <QString>
#include <charconv>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace snapshot_rules {

using namespace flashbid_fields;

// The keys of a server, in the order they are checked.
enum ServerKey : std::size_t {
  SOnline, SOnDemandRented, SWorkingProperly, SMaxRentalLength, SBids, SCpu, SCores, SThreads, SRam, SGpus, SCuda, SCc,
  SHost, SReliability, SMinBid, SEnergyPrice, kServerKeyCount
};
inline constexpr std::string_view kServerKeys[kServerKeyCount] = {
    "online", "on_demand_rented", "working_properly", "max_rental_length", "bids", "cpu", "cores", "threads",
    "ram", "gpus", "cuda", "cc", "host", "reliability", "min_bid", "energy_price"};

enum BidKey : std::size_t { BOwner, BId, BActive, BToCache, BCached, BPrice, BCurrency, BPl, BBidTooLow, kBidKeyCount };
inline constexpr std::string_view kBidKeys[kBidKeyCount] = {"owner", "id", "active", "to_cache", "cached",
                                                     "price", "currency", "pl", "bid_too_low"};

enum GpuKey : std::size_t { GPl, GMemLock, GCoreLock, GMemOffset, GCoreOffset, GModel, kGpuKeyCount };
inline constexpr std::string_view kGpuKeys[kGpuKeyCount] = {"pl", "mem_lock", "core_lock", "mem_offset", "core_offset", "model"};

inline constexpr std::size_t kListCount = 5;  // the GPU keys holding lists of integers, GPl to GCoreOffset

inline const QString kErrorRigId = QStringLiteral("error");
inline const QString kNoGpus = QStringLiteral("No GPUs on server ");

// Where a failure is: a server, and within it maybe one of its bids or GPUs.
struct Place {
  std::string_view server;
  const char* item = nullptr;  // "bid", "GPU"
  std::size_t index = 0;       // from 1

  // The id as a failure names it: it comes from the snapshot and goes to the log, so control
  // characters are written as escapes and a long id is cut, lest it forge or flood log lines.
  std::string shownServer() const {
    constexpr std::size_t kLongest = 40;
    std::string text;
    for (std::size_t i = 0; i < server.size() && i < kLongest; ++i) {
      const unsigned char c = static_cast<unsigned char>(server[i]);
      if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        text += escaped;
      } else {
        text += static_cast<char>(c);
      }
    }
    if (server.size() > kLongest) text += "…";
    return text;
  }
  std::string prefix() const {
    std::string text = "server \"" + shownServer() + "\": ";
    if (item) text += std::string(item) + " " + std::to_string(index) + ": ";
    return text;
  }
  [[noreturn]] void fail(std::string_view key, const char* what) const {
    throw std::runtime_error(prefix() + "\"" + std::string(key) + "\" " + what);
  }
  [[noreturn]] void notAnObject() const {
    if (!item) throw std::runtime_error("server \"" + shownServer() + "\" is not an object");
    throw std::runtime_error("server \"" + shownServer() + "\": " + item + " " + std::to_string(index) +
                             " is not an object");
  }
};

using namespace dom_members;

inline QString qText(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number written as a whole: an optional sign, digits with an optional point (at least
// one digit), an optional exponent. Blanks, "inf", "nan", hexadecimal and anything after the
// number are refused, and so is a number past what a double holds.
inline std::optional<double> decimalNumber(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && isDigit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponentDigits = 0;
    while (i < n && isDigit(text[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  // from_chars takes no "+"; a "-" it reads itself.
  const std::size_t from = text[0] == '+' ? 1 : 0;
  double value = 0;
  const auto result = std::from_chars(text.data() + from, text.data() + n, value);
  if (result.ec != std::errc() || result.ptr != text.data() + n) return std::nullopt;
  return value;
}

// The id as the number the rig id column holds, when it is plain decimal digits that read back
// to the same text ("0", "20001"; not "007", "+5", "-5" or past 64 bits).
inline std::optional<std::int64_t> plainId(std::string_view id) {
  if (id.empty() || id.size() > 19 || (id.size() > 1 && id[0] == '0')) return std::nullopt;
  for (char c : id)
    if (!isDigit(c)) return std::nullopt;
  std::int64_t value = 0;
  const auto result = std::from_chars(id.data(), id.data() + id.size(), value);
  if (result.ec != std::errc() || result.ptr != id.data() + id.size()) return std::nullopt;
  return value;
}

}  // namespace snapshot_rules
