#include "cli/listing_output.h"

#include "cli/terminal_text.h"
#include "foundation/json_text.h"
#include "foundation/number_pattern.h"

#include <boost/json/object.hpp>

namespace cli {

namespace {

boost::json::value cellJson(const GridValue& cell) {
  if (cell.isInt()) return cell.toInt();
  if (cell.isDouble()) return cell.toDouble();
  if (cell.isBool()) return cell.toBool();
  if (cell.isText()) return json_text::toJsonString(cell.text());
  return nullptr;
}

QString cellText(const GridColumn& column, const text_forms::NumberPattern& pattern, const GridValue& cell) {
  if (cell.isNull()) return {};
  if (column.kind == GridColumn::Kind::Number && cell.isNumber()) return pattern.format(cell.toDouble());
  return terminal_text::oneLine(cell.textForm());
}

bool put(const std::string& text, std::FILE* out) {
  return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

}  // namespace

std::string tableText(const Listing& listing, const std::vector<std::size_t>& rows) {
  const auto& columns = listing.columns();
  std::vector<text_forms::NumberPattern> patterns;
  for (const GridColumn& column : columns) patterns.emplace_back(column.pattern);
  std::vector<std::vector<QString>> cells(rows.size(), std::vector<QString>(columns.size()));
  std::vector<qsizetype> widths(columns.size());
  for (std::size_t c = 0; c < columns.size(); ++c) widths[c] = columns[c].field.size();
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t c = 0; c < columns.size(); ++c) {
      cells[i][c] = cellText(columns[c], patterns[c], listing.value(rows[i], c));
      widths[c] = std::max(widths[c], cells[i][c].size());
    }
  auto line = [&](auto cellAt) {
    QString text;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const QString cell = cellAt(c);
      const bool last = c + 1 == columns.size();
      if (columns[c].kind == GridColumn::Kind::Number) text += cell.rightJustified(widths[c]);
      else text += last ? cell : cell.leftJustified(widths[c]);
      if (!last) text += QStringLiteral("  ");
    }
    while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    return text.toStdString() + '\n';
  };
  std::string out = line([&](std::size_t c) { return columns[c].field; });
  for (std::size_t i = 0; i < rows.size(); ++i) out += line([&](std::size_t c) { return cells[i][c]; });
  return out;
}

namespace {

std::vector<std::string> keysOf(const Listing& listing) {
  std::vector<std::string> keys;
  for (const GridColumn& column : listing.columns()) keys.push_back(column.field.toStdString());
  return keys;
}

std::string jsonLine(const Listing& listing, std::size_t row, const std::vector<std::string>& keys) {
  boost::json::object object;
  object.reserve(keys.size());
  for (std::size_t c = 0; c < keys.size(); ++c) object.emplace(keys[c], cellJson(listing.value(row, c)));
  return json_text::write(object) + '\n';
}

}  // namespace

std::string jsonLine(const Listing& listing, std::size_t row) { return jsonLine(listing, row, keysOf(listing)); }

bool writeListing(const Listing& listing, const std::vector<std::size_t>& rows, bool json, std::FILE* out) {
  if (!json) return put(tableText(listing, rows), out) && std::fflush(out) == 0;
  const std::vector<std::string> keys = keysOf(listing);
  std::string chunk;
  for (std::size_t row : rows) {
    chunk += jsonLine(listing, row, keys);
    if (chunk.size() > (1 << 20)) {
      if (!put(chunk, out)) return false;
      chunk.clear();
    }
  }
  return put(chunk, out) && std::fflush(out) == 0;
}

}  // namespace cli
