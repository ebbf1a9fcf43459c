#include "presentation/grid/grid_csv.h"

#include "foundation/text_forms.h"
#include "infrastructure/core/two_threads.h"

#include <atomic>
#include <charconv>
#include <cstring>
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

QString formulaGuarded(const QString& text) { return runsAsFormula(text) ? QStringLiteral("'") + text : text; }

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
  const std::string field = formulaGuarded(text).toStdString();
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
    : store_(std::move(store)), columns_(std::move(columns)), rows_(std::move(rows)), fields_(columns_.size()) {
  for (std::size_t c = 0; c < columns_.size(); ++c) fields_[c].spans.resize(store_.data(columns_[c]).poolSize());
}

bool Builder::ensureField(std::size_t column, std::uint32_t id) {
  Fields& fields = fields_[column];
  Span& span = fields.spans[id];
  if (span.end != 0 || id == GridColumnData::kAbsent) return true;
  const std::size_t begin = fields.text.size();
  appendField(fields.text, store_.data(columns_[column]).exactValueOfEntry(id));
  // Past 4 GB of one column's fields the offsets would wrap.
  if (fields.text.size() > std::numeric_limits<std::uint32_t>::max()) {
    fields.text.resize(begin);
    return false;
  }
  span = {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(fields.text.size())};
  return true;
}

void Builder::formatFields() {
  // Only the columns touch their own fields, so they can be worked out side by side; the work of
  // one is about its distinct values, each written once.
  std::vector<std::size_t> work(columns_.size());
  for (std::size_t c = 0; c < columns_.size(); ++c) work[c] = fields_[c].spans.size();
  std::atomic<bool> everyFieldFits = true;
  two_threads::share(work, [this, &everyFieldFits](std::size_t c) {
    const std::vector<std::uint32_t>& ids = store_.data(columns_[c]).ids();
    for (std::size_t r = next_; r < rows_.size(); ++r)
      if (!ensureField(c, ids[rows_[r]])) {
        everyFieldFits = false;
        return;
      }
  });
  formatted_ = everyFieldFits;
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
  const std::size_t columnCount = columns_.size();
  // A block of rows at a time: first column by column (each column's ids read in order, which
  // the memory keeps up with), noting where each cell's field is; then row by row, each line
  // copied into room made once for the block.
  constexpr std::size_t kBlock = 256;
  std::vector<Cell> cells(kBlock * columnCount);
  std::vector<std::uint8_t> slow(kBlock);
  for (std::size_t start = next_; start < end; start += kBlock) {
    const std::size_t rows = std::min(kBlock, end - start);
    std::size_t length = rows * (columnCount + 1);  // the commas and the line ends
    std::fill(slow.begin(), slow.begin() + static_cast<std::ptrdiff_t>(rows), 0);
    for (std::size_t c = 0; c < columnCount; ++c) {
      const std::uint32_t* ids = store_.data(columns_[c]).ids().data();
      if (!formatted_)
        for (std::size_t i = 0; i < rows; ++i)
          if (!ensureField(c, ids[rows_[start + i]])) slow[i] = 1;
      const Fields& fields = fields_[c];
      for (std::size_t i = 0; i < rows; ++i) {
        const Span span = fields.spans[ids[rows_[start + i]]];
        Cell& cell = cells[i * columnCount + c];
        cell.text = fields.text.data() + span.begin;
        cell.length = span.end - span.begin;
        // A field with at least 16 bytes of the column's text from its start on is copied 16
        // bytes at once.
        cell.wide = cell.length > 16 || std::size_t{span.begin} + 16 > fields.text.size();
        length += cell.length;
      }
    }
    const std::size_t at = out_.size();
    out_.resize(at + length + 16);
    char* o = out_.data() + at;
    for (std::size_t i = 0; i < rows; ++i) {
      if (slow[i]) {
        out_.resize(static_cast<std::size_t>(o - out_.data()));
        appendRowSlowly(rows_[start + i]);
        const std::size_t resumeAt = out_.size();
        out_.resize(resumeAt + length + 16);
        o = out_.data() + resumeAt;
        continue;
      }
      const Cell* row = &cells[i * columnCount];
      for (std::size_t c = 0; c < columnCount; ++c) {
        if (c) *o++ = ',';
        if (row[c].wide) std::memcpy(o, row[c].text, row[c].length);
        else std::memcpy(o, row[c].text, 16);
        o += row[c].length;
      }
      *o++ = '\r';
      *o++ = '\n';
    }
    out_.resize(static_cast<std::size_t>(o - out_.data()));
  }
  const std::size_t written = end - next_;
  next_ = end;
  return written;
}

void Builder::appendRowSlowly(std::uint32_t storeRow) {
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (c) out_ += ',';
    const GridColumnData& column = store_.data(columns_[c]);
    appendField(out_, column.exactValueOfEntry(column.id(storeRow)));
  }
  out_ += "\r\n";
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
