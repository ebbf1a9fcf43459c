/*
 * Reads and writes saved grid views as JSON, and maps filter conditions to the words stored for
 * them. listFromText() parses the text and hands each item to Filter::fromJson(), which passes a
 * present sort on to Sort::fromJson(); listToText() takes the same path back. Shape errors surface
 * as FilterFormatError, while an unknown condition word falls back to contains.
 */
#include "infrastructure/services/filters.h"

#include "infrastructure/services/json_text.h"

#include <boost/json.hpp>

namespace {

struct KindText {
  FilterType type;
  const char* text;
};

// Both conversion functions search this table, so a word and its type always agree in the two
// directions. Changing a word here makes views saved with the old one read as contains.
constexpr KindText kKindTexts[] = {
    {FilterType::Contains, "contains"},
    {FilterType::Equals, "equals"},
    {FilterType::StartsWith, "starts_with"},
    {FilterType::EndsWith, "ends_with"},
    {FilterType::GreaterThan, "greater_than"},
    {FilterType::GreaterThanOrEqualTo, "greater_than_or_equal_to"},
    {FilterType::LessThan, "less_than"},
    {FilterType::LessThanOrEqualTo, "less_than_or_equal_to"},
};

// Returns a reference into the caller's value, so that value must outlive it; `what` names the
// part in the error text.
const boost::json::object& asObject(const boost::json::value& json, const char* what) {
  if (!json.is_object()) throw FilterFormatError(std::string(what) + " is not an object");
  return json.get_object();
}

}  // namespace

Sort Sort::fromJson(const boost::json::value& json) {
  const auto& object = asObject(json, "sort");
  const auto* field = object.if_contains("field");
  const auto* asc = object.if_contains("asc");
  if (!field || !field->is_string()) throw FilterFormatError("sort has no text \"field\"");
  if (!asc || !asc->is_bool()) throw FilterFormatError("sort has no boolean \"asc\"");
  return Sort{json_text::toQString(field->get_string()), asc->get_bool()};
}

boost::json::value Sort::toJson() const {
  boost::json::object object;
  object["field"] = json_text::toJsonString(field);
  object["asc"] = asc;
  return object;
}

Filter Filter::fromJson(const boost::json::value& json) {
  const auto& object = asObject(json, "view");
  const auto* name = object.if_contains("name");
  const auto* columns = object.if_contains("columns");
  const auto* filters = object.if_contains("filters");
  if (!name || !name->is_string()) throw FilterFormatError("view has no text \"name\"");
  if (!columns || !columns->is_array()) throw FilterFormatError("view has no list \"columns\"");
  if (!filters || !filters->is_array()) throw FilterFormatError("view has no list \"filters\"");
  Filter view;
  view.name = json_text::toQString(name->get_string());
  // Entries are copied without a look inside, so a column or condition of an unexpected shape
  // passes here and is left to the code that uses it.
  view.columns.assign(columns->get_array().begin(), columns->get_array().end());
  view.filters.assign(filters->get_array().begin(), filters->get_array().end());
  // A sort that is present but malformed throws and fails the view; only an absent or null one
  // means unsorted.
  if (const auto* sort = object.if_contains("sort"); sort && !sort->is_null()) view.sort = Sort::fromJson(*sort);
  return view;
}

boost::json::value Filter::toJson() const {
  boost::json::object object;
  object["name"] = json_text::toJsonString(name);
  object["columns"] = boost::json::array(columns.begin(), columns.end());
  object["filters"] = boost::json::array(filters.begin(), filters.end());
  // No sort is written as an explicit null, which fromJson() reads back as no sort.
  object["sort"] = sort ? sort->toJson() : boost::json::value(nullptr);
  return object;
}

std::vector<Filter> Filter::listFromText(const QString& text) {
  boost::json::value parsed;
  try {
    parsed = json_text::parse(text.toStdString());
  } catch (const std::exception& e) {
    // A parser error is turned into FilterFormatError, so callers have one type to catch for bad
    // text and bad shape alike.
    throw FilterFormatError(e.what());
  }
  if (!parsed.is_array()) throw FilterFormatError("saved views are not a list");
  std::vector<Filter> views;
  // One bad view throws and rejects the whole list, including the good views before it.
  for (const auto& item : parsed.get_array()) views.push_back(fromJson(item));
  return views;
}

QString Filter::listToText(const std::vector<Filter>& views) {
  boost::json::array array;
  for (const auto& view : views) array.push_back(view.toJson());
  return json_text::writeQ(array);
}

FilterType stringToFilterType(const QString& text) {
  for (const auto& k : kKindTexts)
    if (text == QLatin1String(k.text)) return k.type;
  return FilterType::Contains;
}

QString filterTypeToString(FilterType type) {
  for (const auto& k : kKindTexts)
    if (k.type == type) return QString::fromLatin1(k.text);
  // Reached only for a value that is not in the table.
  return QStringLiteral("contains");
}
