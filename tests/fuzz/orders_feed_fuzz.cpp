// Any bytes as the orders reply: the program's quick reader must give exactly what the general
// reader and Order::fromJson give (the same rows and cells, or the same failure text), and
// neither may crash, leak or touch memory it does not own.

#include "infrastructure/feeds/orders_feed.h"

#include <QByteArray>
#include <boost/json.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace {

std::string rowText(const GridRow& row) {
  std::string out;
  for (const auto& [field, value] : row.entries())
    out += field.toStdString() + '=' + std::to_string(value.raw().index()) + ':' + value.textForm().toStdString() + ';';
  return out + '\n';
}

// The rows, cell by cell with their kinds, or the failure.
std::string outcome(const std::function<std::vector<GridRow>()>& read) {
  std::string out;
  try {
    for (const GridRow& row : read()) out += rowText(row);
  } catch (const std::exception& e) {
    out = std::string("failed: ") + e.what();
  }
  return out;
}

// Two kept workers, one bound to server 12, one to something that is not a server id: the rig
// names and links of spot orders come from them.
const OrderRowContext& context() {
  static const OrderRowContext kept{
      {{QStringLiteral("7"), QStringLiteral("rig-a"), QStringLiteral("pw-a"), QStringLiteral("12")},
       {QStringLiteral("8"), QStringLiteral("rig-b"), QStringLiteral("pw-b"), QStringLiteral("x")}},
      QStringLiteral("245871"),
      1700000000};
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One feed for every input, as the repository keeps one for every reload.
  static OrdersFeed feed;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  // An exponent of more digits than Boost.JSON takes (1e-99999999999) is valid JSON that only the
  // quick reader reads; the general reader cannot judge such a reply.
  boost::json::error_code ec;
  boost::json::parse(boost::json::string_view(bytes.constData(), std::size_t(bytes.size())), ec);
  if (ec == boost::json::error::exponent_overflow) return 0;
  const std::string quick = outcome([&] {
    const GridTable table = feed.read(bytes, context());
    std::vector<GridRow> rows;
    for (std::size_t r = 0; r < table.rowCount(); ++r) rows.push_back(table.row(r));
    return rows;
  });
  const std::string general = outcome([&] {
    std::vector<GridRow> rows;
    for (const Order& order : OrdersFeed::orders(OrdersFeed::parse(bytes))) rows.push_back(OrdersFeed::row(order, context()));
    return rows;
  });
  if (quick != general) {
    std::fprintf(stderr, "The quick and the general reader differ:\nquick:   %s\ngeneral: %s\n", quick.c_str(), general.c_str());
    std::abort();
  }
  return 0;
}
