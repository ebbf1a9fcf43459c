/*
 * Writes bids, integer lists and GPU settings as the fixed texts the grid shows and reads back.
 * The append functions do the work, adding to the end of a string the caller owns, and the larger
 * ones are built from the smaller. The QString functions fill a fresh string and convert it, so
 * both ways give the same text.
 */
#include "domain/entities/snapshot_server.h"

#include "foundation/text_forms.h"

#include <charconv>

namespace snapshot_text {

namespace {

// The most bids written in full; past it, a few from each end.
constexpr std::size_t kAllUpTo = 5;
constexpr std::size_t kEndsUpTo = 100;
// Past kEndsUpTo only the first bid is written, and only when it is this short.
constexpr std::size_t kLongestLoneBid = 73;

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

void appendInteger(std::string& out, std::int64_t value) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars has room for
  // every input and its error code needs no check. It writes no terminating zero, hence the append
  // by end pointer.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

void appendBid(std::string& out, const SnapshotServerBid& bid) {
  out += "ID: ";
  appendInteger(out, bid.id);
  out += " | Owner: ";
  appendInteger(out, bid.owner);
  out += bid.active ? " | Active: true | Price: " : " | Active: false | Price: ";
  out += text_forms::doubleToText(bid.price);
  out += " | PL: ";
  appendInteger(out, bid.pl);
}

void appendIntegers(std::string& out, const std::vector<std::int64_t>& values) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    appendInteger(out, values[i]);
  }
  out += ']';
}

void appendGpu(std::string& out, std::string_view modelUtf8, const std::vector<std::int64_t>& pl,
               const std::vector<std::int64_t>& memLock, const std::vector<std::int64_t>& coreLock,
               const std::vector<std::int64_t>& memOffset, const std::vector<std::int64_t>& coreOffset) {
  out += modelUtf8;
  out += ": pl: ";
  appendIntegers(out, pl);
  out += " | memLock: ";
  appendIntegers(out, memLock);
  out += " | coreLock: ";
  appendIntegers(out, coreLock);
  out += " | memOffset: ";
  appendIntegers(out, memOffset);
  out += " | coreOffset: ";
  appendIntegers(out, coreOffset);
}

void appendActiveBids(std::string& out, const std::vector<SnapshotServerBid>& bids) {
  std::size_t count = 0;
  // A bool adds 0 or 1, so this counts the active bids; the form depends on that count, not on
  // bids.size().
  for (const SnapshotServerBid& b : bids) count += b.active;
  out += '(';
  if (count > kEndsUpTo) {
    for (const SnapshotServerBid& b : bids) {
      if (!b.active) continue;
      const std::size_t start = out.size();
      appendBid(out, b);
      // The length is known only once the bid is written, so a text over the limit is cut off
      // again, leaving "(...)". A shorter one gives "(ID: ..., ...)".
      if (out.size() - start > kLongestLoneBid) out.resize(start);
      else out += ", ";
      break;
    }
    out += "...)";
    return;
  }
  // With more than kAllUpTo, the 1st to 3rd and the last two; "..." in place of the rest.
  const bool ends = count > kAllUpTo;
  std::size_t n = 0;
  for (const SnapshotServerBid& b : bids) {
    if (!b.active) continue;
    ++n;
    // n is the bid's place among the active ones, from 1. With count 8, places 4 to 6 are skipped
    // and 7 and 8 written; with count 6 only place 4 is skipped. Place 4 alone writes the dots, so
    // they appear once.
    if (ends && n > 3 && n + 2 <= count) {
      if (n == 4) out += ", ...";
      continue;
    }
    if (n > 1) out += ", ";
    appendBid(out, b);
  }
  out += ')';
}

QString bid(const SnapshotServerBid& bid) {
  std::string out;
  appendBid(out, bid);
  // The text is ASCII, so Latin-1 conversion gives the same result as UTF-8.
  return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

QString integers(const std::vector<std::int64_t>& values) {
  std::string out;
  appendIntegers(out, values);
  return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

QString gpu(const SnapshotServerGpu& gpu) {
  std::string out;
  const QByteArray model = gpu.model.toUtf8();
  appendGpu(out, std::string_view(model.constData(), static_cast<std::size_t>(model.size())), gpu.pl, gpu.memLock,
            gpu.coreLock, gpu.memOffset, gpu.coreOffset);
  // The model may hold characters outside ASCII, so this text must be converted as UTF-8.
  return fromUtf8(out);
}

QString gpus(const std::vector<SnapshotServerGpu>& gpus) {
  QString out = QStringLiteral("[");
  for (std::size_t i = 0; i < gpus.size(); ++i) {
    if (i) out += QStringLiteral(", ");
    out += gpu(gpus[i]);
  }
  return out + QLatin1Char(']');
}

QString activeBids(const std::vector<SnapshotServerBid>& bids) {
  std::string out;
  appendActiveBids(out, bids);
  return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

}  // namespace snapshot_text
