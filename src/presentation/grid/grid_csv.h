#pragma once
// A grid's rows as text for other programs: RFC 4180 CSV for files, tab-separated text for the
// clipboard. Cells of a column share a pool of distinct values, so each distinct value is
// turned into its CSV field once and every cell only copies those bytes.

#include "presentation/grid/grid_store.h"

#include <cstdint>
#include <string>
#include <vector>

namespace grid_csv {

// A text as a spreadsheet should take it: one it would run as a formula (it starts with =, +, -,
// @, a tab or a carriage return) gets a leading apostrophe, since the rows come from other
// people's rigs. For text cells only (the file and the clipboard alike); numbers are never guarded.
QString formulaGuarded(const QString& text);

// One CSV field in UTF-8: numbers as read (not rounded), texts as sent (formulaGuarded), nothing
// as an empty field. Quoted when it holds a comma, a quote or a line break, quotes doubled.
void appendField(std::string& out, const GridValue& value);

// Builds the CSV of the given columns (store indices, in the order they are written) and rows
// (store rows, in order) a slice at a time, so a caller can keep its window responsive and show
// progress. Works on its own copy of the store: the grid may reload while it runs, and the
// builder may be handed to another thread.
class Builder {
 public:
  Builder(GridStore store, std::vector<int> columns, std::vector<std::uint32_t> rows);

  std::size_t rowCount() const { return rows_.size(); }
  std::size_t rowsDone() const { return next_; }
  bool done() const { return next_ == rows_.size(); }
  // Works out the field of every value the rows use, sharing the columns with a second thread;
  // appendRows() then only copies. Optional: appendRows() works out what it meets first.
  void formatFields();
  // Writes the title line first, then up to `count` more rows; returns how many it wrote.
  std::size_t appendRows(std::size_t count);
  // The text so far, lines ended by CRLF.
  const std::string& bytes() const { return out_; }
  std::string takeBytes() { return std::move(out_); }
  // Forgets the text so far (once it is written out), keeping the room it took.
  void dropBytes() { out_.clear(); }

 private:
  // A field of a column: [begin, end) in its column's text; end 0 until worked out.
  struct Span {
    std::uint32_t begin = 0, end = 0;
  };
  // Each column's fields, one after another, and where each pool entry's field is in them.
  struct Fields {
    std::string text;
    std::vector<Span> spans;
  };
  // Where a cell's field is, for copying; `wide` when it cannot be copied 16 bytes at once.
  struct Cell {
    const char* text;
    std::uint32_t length;
    bool wide;
  };
  // The field of a pool entry of column i, worked out on first use; false when it did not fit
  // in 4 GB of one column's fields (its row is then written field by field).
  bool ensureField(std::size_t column, std::uint32_t id);
  void appendRowSlowly(std::uint32_t storeRow);

  GridStore store_;
  std::vector<int> columns_;
  std::vector<std::uint32_t> rows_;
  std::size_t next_ = 0;
  bool titlesWritten_ = false;
  std::string out_;
  std::vector<Fields> fields_;  // per written column
  bool formatted_ = false;      // every field the rows use is worked out
};

// Tab-separated lines for the clipboard, cells as given (the caller guards text cells with
// formulaGuarded): tabs and line breaks inside a cell become spaces, so every cell stays in its
// place when pasted into a spreadsheet. `titles` is written first when given.
QString tabSeparated(const QStringList& titles, const std::vector<QStringList>& rows);

}  // namespace grid_csv
