#pragma once
// Saved grid views: a named arrangement of visible columns with widths, filter conditions and
// the sorted column, kept as JSON text in the preferences store.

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

class Filter {
 public:
  QString name;
  std::vector<boost::json::value> columns;  // entries {"field", "width"} as decoded
  std::vector<boost::json::value> filters;  // entries {"column", "type", "value"} as decoded
  std::optional<Sort> sort;

  // Requires a text "name" and lists "columns" and "filters"; an absent or null "sort" is no
  // sort. Throws FilterFormatError otherwise.
  static Filter fromJson(const boost::json::value& json);
  boost::json::value toJson() const;  // {"name", "columns", "filters", "sort"} in that order

  // A stored text: a JSON list of view objects. Throws FilterFormatError on anything else.
  static std::vector<Filter> listFromText(const QString& text);
  static QString listToText(const std::vector<Filter>& views);
};

// Exact, case-sensitive; any other text is contains.
FilterType stringToFilterType(const QString& text);
QString filterTypeToString(FilterType type);
