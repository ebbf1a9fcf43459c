/*
 * Writes a listing as an aligned table or as JSON Lines. Both writers take a cell's finished bytes
 * from FormedCells and append them to an Output, which passes them to a file in large pieces or,
 * without a file, keeps them for the functions that return a string. The table needs two passes
 * over the rows, one for the widths and one for the lines; JSON needs one. A failed write does not
 * stop the writers: Output remembers it and finish() reports it.
 */
#include "cli/listing_output.h"

#include "cli/terminal_text.h"
#include "foundation/json_text.h"
#include "foundation/number_pattern.h"

#include <boost/json/value.hpp>

namespace cli {

namespace {

boost::json::value cellJson(const GridValue& cell) {
  // Integers are tested apart from doubles so that they are written without passing through
  // floating point.
  if (cell.isInt()) return cell.toInt();
  if (cell.isDouble()) return cell.toDouble();
  if (cell.isBool()) return cell.toBool();
  if (cell.isText()) return json_text::toJsonString(cell.text());
  return nullptr;
}

QString cellText(const GridColumn& column, const text_forms::NumberPattern& pattern, const GridValue& cell) {
  if (cell.isNull()) return {};
  // A number column may hold a cell that is no number; it then falls through and is shown as text.
  if (column.kind == GridColumn::Kind::Number && cell.isNumber()) return pattern.format(cell.toDouble());
  return terminal_text::oneLine(cell.textForm());
}

// A cell as written: its UTF-8 bytes and, for the table, its width in the units the columns are
// aligned by.
struct FormedCell {
  std::string bytes;
  qsizetype width = 0;
  bool formed = false;
};

// Each distinct value of a column is formed once: a listing's cells are pooled, so 50,000 rows
// hold far fewer distinct texts than cells, and the rows are written from the formed ones
// without a copy of every cell.
template <typename Form>
class FormedCells {
 public:
  // One slot per pool entry, sized once. The vectors never grow later, so references handed out by
  // at() stay valid as long as this object; the listing must outlive it.
  FormedCells(const Listing& listing, Form form) : listing_(listing), form_(std::move(form)), cells_(listing.columns().size()) {
    for (std::size_t c = 0; c < cells_.size(); ++c) cells_[c].resize(listing.poolSize(c));
  }

  const FormedCell& at(std::size_t row, std::size_t column) {
    const std::uint32_t id = listing_.cellId(row, column);
    FormedCell& cell = cells_[column][id];
    // A flag of its own is needed because an empty text is a valid formed cell. It is set after
    // the assignment, which overwrites the whole slot.
    if (!cell.formed) {
      cell = form_(column, listing_.pooled(column, id));
      cell.formed = true;
    }
    return cell;
  }

 private:
  const Listing& listing_;
  Form form_;
  std::vector<std::vector<FormedCell>> cells_;
};

// Text gathered in pieces of about a megabyte and written as each fills; without a file, it is
// all kept.
class Output {
 public:
  explicit Output(std::FILE* out) : out_(out) {}
  std::string& text() { return text_; }
  // Called between lines, so a piece always ends at a line's end and may pass 1,048,576 bytes by
  // part of a line.
  void lineDone() {
    if (out_ && text_.size() >= (std::size_t(1) << 20)) flush();
  }
  // Must be called last: it writes the remainder, and the fflush brings out errors the C library's
  // buffer has held back.
  bool finish() {
    flush();
    return ok_ && (!out_ || std::fflush(out_) == 0);
  }

 private:
  void flush() {
    if (!out_ || text_.empty()) return;
    // After one failure nothing more is written, but the text is still cleared so that memory does
    // not grow.
    ok_ = ok_ && std::fwrite(text_.data(), 1, text_.size(), out_) == text_.size();
    text_.clear();
  }
  std::FILE* out_;
  std::string text_;
  bool ok_ = true;
};

void writeTable(const Listing& listing, const std::vector<std::size_t>& rows, Output& output) {
  const auto& columns = listing.columns();
  std::vector<text_forms::NumberPattern> patterns;
  for (const GridColumn& column : columns) patterns.emplace_back(column.pattern);
  FormedCells cells(listing, [&](std::size_t c, const GridValue& cell) {
    const QString text = cellText(columns[c], patterns[c], cell);
    // The width counts UTF-16 units, not bytes: "é" is one unit but two bytes in UTF-8.
    return FormedCell{text.toStdString(), text.size()};
  });
  // One pass for the widths; the second writes.
  std::vector<qsizetype> widths(columns.size());
  for (std::size_t c = 0; c < columns.size(); ++c) widths[c] = columns[c].field.size();
  for (std::size_t row : rows)
    for (std::size_t c = 0; c < columns.size(); ++c) widths[c] = std::max(widths[c], cells.at(row, c).width);

  // cellAt returns a pointer to the bytes and their width, so header and rows share this code
  // without copying cells.
  auto line = [&](auto cellAt) {
    std::string& text = output.text();
    const std::size_t start = text.size();
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const auto [bytes, width] = cellAt(c);
      const bool last = c + 1 == columns.size();
      // In a column 6 wide, the number 12.5 gets 2 spaces before it and the text "ab" 4 after it;
      // two more spaces separate the columns.
      const auto padding = static_cast<std::size_t>(std::max<qsizetype>(0, widths[c] - width));
      if (columns[c].kind == GridColumn::Kind::Number) {
        text.append(padding, ' ');
        text += *bytes;
      } else {
        text += *bytes;
        if (!last) text.append(padding, ' ');
      }
      if (!last) text += "  ";
    }
    // Empty cells at the end of a row would leave spaces behind; the cut goes no further back than
    // this line's start.
    std::size_t end = text.size();
    while (end > start && text[end - 1] == ' ') --end;
    text.resize(end);
    text += '\n';
    output.lineDone();
  };
  std::vector<std::string> headers;
  for (const GridColumn& column : columns) headers.push_back(column.field.toStdString());
  line([&](std::size_t c) { return std::pair{&headers[c], columns[c].field.size()}; });
  for (std::size_t row : rows)
    line([&](std::size_t c) {
      const FormedCell& cell = cells.at(row, c);
      return std::pair{&cell.bytes, cell.width};
    });
}

void writeJson(const Listing& listing, const std::vector<std::size_t>& rows, Output& output) {
  const auto& columns = listing.columns();
  // "{"key": before the first value, ,"key": before the others.
  std::vector<std::string> keys;
  // For columns a and b the keys are {"a": and ,"b": so a row is joined from ready pieces.
  for (std::size_t c = 0; c < columns.size(); ++c)
    keys.push_back((c ? "," : "{") + json_text::write(boost::json::value(json_text::toJsonString(columns[c].field))) + ':');
  FormedCells cells(listing, [](std::size_t, const GridValue& cell) { return FormedCell{json_text::write(cellJson(cell))}; });
  for (std::size_t row : rows) {
    std::string& text = output.text();
    // Without columns no key brings the opening brace, and the row is written as {}.
    if (columns.empty()) text += '{';
    for (std::size_t c = 0; c < columns.size(); ++c) {
      text += keys[c];
      text += cells.at(row, c).bytes;
    }
    text += "}\n";
    output.lineDone();
  }
}

}  // namespace

std::string tableText(const Listing& listing, const std::vector<std::size_t>& rows) {
  Output output(nullptr);
  writeTable(listing, rows, output);
  return std::move(output.text());
}

std::string jsonLine(const Listing& listing, std::size_t row) {
  Output output(nullptr);
  writeJson(listing, {row}, output);
  return std::move(output.text());
}

bool writeListing(const Listing& listing, const std::vector<std::size_t>& rows, bool json, std::FILE* out) {
  Output output(out);
  if (json) writeJson(listing, rows, output);
  else writeTable(listing, rows, output);
  return output.finish();
}

}  // namespace cli
