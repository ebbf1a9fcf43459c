#include "presentation/grid/grid_csv.h"

#include "foundation/text_forms.h"

#include <charconv>
#include <limits>

namespace grid_csv {

namespace {

bool needsQuotes(const std::string& field) {
  return field.find_first_of(",\"\r\n") != std::string::npos;
}

bool runsAsFormula(const QString& text) {
  if (text.isEmpty()) return false;
  const QChar first = text.front();
  return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r';
}

}  // namespace

void appendField(std::string& out, const GridValue& value) {
  // Numbers and booleans never need quotes: written straight into the output.
  char number[text_forms::kDoubleTextMax];
  switch (value.raw().index()) {
    case 0: return;
    case 1: out += value.toBool() ? "true" : "false"; return;
    case 2: out.append(number, std::to_chars(number, number + sizeof number, value.toInt()).ptr); return;
    case 3: out.append(number, text_forms::writeDouble(value.toDouble(), number)); return;
    default: break;
  }
  const QString& text = value.text();
  const std::string field = (runsAsFormula(text) ? QStringLiteral("'") + text : text).toStdString();
  if (!needsQuotes(field)) {
    out += field;
    return;
  }
  out += '"';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

Builder::Builder(GridStore store, std::vector<int> columns, std::vector<std::uint32_t> rows)
    : store_(std::move(store)), columns_(std::move(columns)), rows_(std::move(rows)), spans_(columns_.size()) {
  for (std::size_t c = 0; c < columns_.size(); ++c) spans_[c].resize(store_.data(columns_[c]).poolSize());
}

void Builder::appendCell(std::size_t column, std::uint32_t id) {
  if (id == GridColumnData::kAbsent) return;
  auto& span = spans_[column][id];
  if (span.second == 0) {
    const std::size_t begin = fields_.size();
    appendField(fields_, store_.data(columns_[column]).exactValueOfEntry(id));
    // Past 4 GB of distinct fields the offsets would wrap: such a field is written directly.
    if (fields_.size() > std::numeric_limits<std::uint32_t>::max()) {
      out_.append(fields_, begin, std::string::npos);
      fields_.resize(begin);
      return;
    }
    span = {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(fields_.size())};
  }
  out_.append(fields_, span.first, span.second - span.first);
}

std::size_t Builder::appendRows(std::size_t count) {
  if (!titlesWritten_) {
    titlesWritten_ = true;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      if (c) out_ += ',';
      appendField(out_, GridValue(store_.column(columns_[c]).title));
    }
    out_ += "\r\n";
  }
  const std::size_t end = std::min(rows_.size(), next_ + count);
  std::vector<const std::vector<std::uint32_t>*> ids(columns_.size());
  for (std::size_t c = 0; c < columns_.size(); ++c) ids[c] = &store_.data(columns_[c]).ids();
  for (std::size_t r = next_; r < end; ++r) {
    const std::uint32_t row = rows_[r];
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      if (c) out_ += ',';
      appendCell(c, (*ids[c])[row]);
    }
    out_ += "\r\n";
  }
  const std::size_t written = end - next_;
  next_ = end;
  return written;
}

QString tabSeparated(const QStringList& titles, const std::vector<QStringList>& rows) {
  QString out;
  auto appendLine = [&out](const QStringList& cells) {
    for (qsizetype i = 0; i < cells.size(); ++i) {
      if (i) out += u'\t';
      QString cell = cells[i];
      cell.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
      out += cell;
    }
    out += u'\n';
  };
  if (!titles.isEmpty()) appendLine(titles);
  for (const auto& row : rows) appendLine(row);
  return out;
}

}  // namespace grid_csv
