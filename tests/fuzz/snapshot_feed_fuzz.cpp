// Any bytes as a spot-auction snapshot: the program's quick reader must give exactly what the
// general reader gives (the same rows and cells, or the same failure text), and neither may
// crash, leak or touch memory it does not own.

#include "infrastructure/feeds/snapshot_feed.h"

#include <QByteArray>
#include <boost/json.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// The rows, cell by cell with their kinds, or the failure.
std::string outcome(const std::function<GridTable()>& read) {
  std::string out;
  try {
    const GridTable table = read();
    for (std::size_t r = 0; r < table.rowCount(); ++r) {
      const GridRow row = table.row(r);
      for (const auto& [field, value] : row.entries()) {
        out += field.toStdString() + '=' + std::to_string(value.raw().index()) + ':' + value.textForm().toStdString() + ';';
      }
      out += '\n';
    }
  } catch (const std::exception& e) {
    out = std::string("failed: ") + e.what();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One feed for every input, as the repository keeps one for every refresh.
  static SnapshotFeed feed;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  // An exponent of more digits than Boost.JSON takes (1e-99999999999) is valid JSON that only the
  // quick reader reads (as zero or infinity); the general reader cannot judge such a snapshot.
  boost::json::error_code ec;
  boost::json::parse(boost::json::string_view(bytes.constData(), std::size_t(bytes.size())), ec);
  if (ec == boost::json::error::exponent_overflow) return 0;
  const std::string quick = outcome([&] { return feed.read(bytes); });
  const std::string general = outcome([&] { return SnapshotFeed::rows(SnapshotFeed::servers(bytes)); });
  if (quick != general) {
    std::fprintf(stderr, "The quick and the general reader differ:\nquick:   %s\ngeneral: %s\n", quick.c_str(), general.c_str());
    std::abort();
  }
  return 0;
}
