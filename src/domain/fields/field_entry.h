#pragma once
// One field of a feed's rows as the catalogues describe it: its name, what its cells hold, and
// how a grid shows it when it is a column. Each catalogue (server_fields, order_fields, ...)
// lists its fields once; the feed readers, the column lists and the readers of rows all take
// names from there, so a field is named in one place.

#include "domain/entities/grid_column.h"

#include <QString>
#include <cstddef>
#include <vector>

struct FieldEntry {
  // What a row's cells of this field hold.
  enum class Kind {
    Number,   // a number (an error row may hold a text)
    Text,     // a text
    Boolean,  // true or false
    AsSent,   // the value as the reply sends it, any kind; lists and objects as their text
  };
  // The pick list of a select column.
  enum class Choices { None, TrueFalse, TrueFalseNull };

  std::size_t at;  // the field's place in its catalogue's listing
  const QString* name;
  Kind kind;
  // As a column; no title: not a column of its own.
  const char* title = nullptr;
  GridColumn::Kind look = GridColumn::Kind::Text;
  const char* pattern = nullptr;  // number columns
  Choices choices = Choices::None;
  bool pickListFilter = false;
  bool link = false;
  int width = 0;  // 0: the grids' default

  bool isColumn() const { return title != nullptr; }
};

namespace field_entry {

// Number patterns the catalogues share.
inline constexpr const char* kWhole = "#,###";
inline constexpr const char* kCents = "#,###.##";
inline constexpr const char* kFour = "#,###.####";
inline constexpr const char* kFine = "#,###.########";

// Entry makers, so a catalogue reads as a table; `at` is the field's place in the listing.
template <typename At>
constexpr FieldEntry data(At at, const QString& name, FieldEntry::Kind kind) {
  return FieldEntry{static_cast<std::size_t>(at), &name, kind};
}
template <typename At>
constexpr FieldEntry text(At at, const QString& name, FieldEntry::Kind kind, const char* title) {
  return FieldEntry{static_cast<std::size_t>(at), &name, kind, title};
}
// A text column whose cells are addresses: drawn underlined, a click opens them.
template <typename At>
constexpr FieldEntry link(At at, const QString& name, FieldEntry::Kind kind, const char* title) {
  FieldEntry entry{static_cast<std::size_t>(at), &name, kind, title};
  entry.link = true;
  return entry;
}
template <typename At>
constexpr FieldEntry number(At at, const QString& name, FieldEntry::Kind kind, const char* title, const char* pattern) {
  return FieldEntry{static_cast<std::size_t>(at), &name, kind, title, GridColumn::Kind::Number, pattern};
}
template <typename At>
constexpr FieldEntry select(At at, const QString& name, FieldEntry::Kind kind, const char* title,
                           FieldEntry::Choices choices, bool pickListFilter) {
  return FieldEntry{static_cast<std::size_t>(at), &name, kind, title, GridColumn::Kind::Select, nullptr, choices,
                   pickListFilter};
}

// The grid column of a field that is one.
GridColumn column(const FieldEntry& entry);

// Whether each entry stands at its own place: a catalogue's listing is indexed by its field
// enumeration, and this holds the two together at compile time.
template <std::size_t N>
constexpr bool inPlace(const FieldEntry (&entries)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    if (entries[i].at != i) return false;
  return true;
}

// The names of the fields of `entries`, in order.
template <std::size_t N>
std::vector<QString> names(const FieldEntry (&entries)[N]) {
  std::vector<QString> out;
  out.reserve(N);
  for (const FieldEntry& entry : entries) out.push_back(*entry.name);
  return out;
}

// The column of each field of `order`, in that order (entries of `entries` by index).
template <std::size_t N, std::size_t M, typename Index>
std::vector<GridColumn> columns(const FieldEntry (&entries)[N], const Index (&order)[M]) {
  std::vector<GridColumn> out;
  out.reserve(M);
  for (const Index i : order) out.push_back(column(entries[static_cast<std::size_t>(i)]));
  return out;
}

}  // namespace field_entry
