#pragma once
// Saved grid views: a named arrangement of visible columns with widths, filter conditions and
// the sorted column, and its stored JSON form. This module alone knows that form; screens and
// the grid hand it typed values and get typed values back (the store: saved_view_store.h).

#include "domain/entities/filter_type.h"

#include <QString>
#include <boost/json/value.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

// A stored view text that does not have the expected shape.
class FilterFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Sort {
 public:
  QString field;
  bool asc = true;

  // Requires a text "field" and a boolean "asc"; throws FilterFormatError otherwise.
  static Sort fromJson(const boost::json::value& json);
  boost::json::value toJson() const;  // {"field", "asc"} in that order

  bool operator==(const Sort& other) const = default;
};

// One visible column of a view, in display order.
struct SavedColumn {
  QString field;                // the stored "field" in text form ("null" when absent)
  std::optional<double> width;  // nothing when the stored "width" is not a number
  bool operator==(const SavedColumn& other) const = default;
};

// One filter condition of a view.
struct SavedCondition {
  QString column;  // a field name, or the grid's all-columns marker
  FilterType type = FilterType::Contains;
  QString value;
  bool operator==(const SavedCondition& other) const = default;
};

class Filter {
 public:
  Filter() = default;
  Filter(QString name, const std::vector<SavedColumn>& columns, const std::vector<SavedCondition>& conditions,
         std::optional<Sort> sort);

  QString name;
  std::optional<Sort> sort;

  // The entries read back as typed values: texts in their text form, an unknown kind as contains.
  std::vector<SavedColumn> columns() const;
  std::vector<SavedCondition> conditions() const;

  // Requires a text "name" and lists "columns" and "filters"; an absent or null "sort" is no
  // sort. Throws FilterFormatError otherwise. The entries are kept as stored, so a view that
  // is only read is written back as it was.
  static Filter fromJson(const boost::json::value& json);
  boost::json::value toJson() const;  // {"name", "columns", "filters", "sort"} in that order

  // A stored text: a JSON list of view objects. Throws FilterFormatError on anything else.
  static std::vector<Filter> listFromText(const QString& text);
  static QString listToText(const std::vector<Filter>& views);

 private:
  std::vector<boost::json::value> columns_;  // entries {"field", "width"} as decoded
  std::vector<boost::json::value> filters_;  // entries {"column", "type", "value"} as decoded
};

// Exact, case-sensitive; any other text is contains.
FilterType stringToFilterType(const QString& text);
QString filterTypeToString(FilterType type);
