/*
 * Holds saved views and converts them to and from their stored JSON text. A view keeps its columns
 * and conditions as raw JSON entries; columns() and conditions() interpret them on each call.
 * Loading is therefore strict about the outer shape, throwing FilterFormatError, but lenient about
 * the entries, where missing or odd values get a fallback on reading. listFromText() and
 * listToText() handle the whole list and rely on fromJson() and toJson() for each view.
 */
#include "domain/saved_views/filters.h"

#include "foundation/json_text.h"

#include <boost/json.hpp>

namespace {

struct KindText {
  FilterType type;
  const char* text;
};

// Both conversions search this table. A FilterType without a row here would be saved as "contains"
// and lose its meaning.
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

// The result refers into `json`, which must outlive its use; `what` only names the part in the
// error message.
const boost::json::object& asObject(const boost::json::value& json, const char* what) {
  if (!json.is_object()) throw FilterFormatError(std::string(what) + " is not an object");
  return json.get_object();
}

// The text form of an entry's key; "null" when the entry has no such key.
QString entryText(const boost::json::value& entry, const char* key) {
  // An entry that is not an object is treated like one without the key.
  const auto* object = entry.if_object();
  const auto* value = object ? object->if_contains(key) : nullptr;
  return value ? json_text::displayText(*value) : QStringLiteral("null");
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

// Turns the typed columns and conditions into the same JSON entries that a loaded view holds, so
// the other methods need not know where a view came from.
Filter::Filter(QString name, const std::vector<SavedColumn>& columns, const std::vector<SavedCondition>& conditions,
               std::optional<Sort> sort)
    : name(std::move(name)), sort(std::move(sort)) {
  for (const auto& column : columns) {
    boost::json::object entry;
    // A column without a width is stored as null, which columns() reads back as no width.
    entry["field"] = json_text::toJsonString(column.field);
    // Widths are written as floating-point numbers (200.0), as they always have been.
    entry["width"] = column.width ? boost::json::value(*column.width) : boost::json::value(nullptr);
    columns_.emplace_back(std::move(entry));
  }
  for (const auto& condition : conditions) {
    boost::json::object entry;
    entry["column"] = json_text::toJsonString(condition.column);
    entry["type"] = json_text::toJsonString(filterTypeToString(condition.type));
    entry["value"] = json_text::toJsonString(condition.value);
    filters_.emplace_back(std::move(entry));
  }
}

std::vector<SavedColumn> Filter::columns() const {
  std::vector<SavedColumn> out;
  out.reserve(columns_.size());
  for (const auto& entry : columns_) {
    SavedColumn column{entryText(entry, "field"), std::nullopt};
    const auto* object = entry.if_object();
    const auto* width = object ? object->if_contains("width") : nullptr;
    // An integer such as 200 is accepted and becomes 200.0; a width of another type, such as the
    // text "200", counts as none.
    if (width && width->is_number()) column.width = width->to_number<double>();
    out.push_back(std::move(column));
  }
  return out;
}

std::vector<SavedCondition> Filter::conditions() const {
  std::vector<SavedCondition> out;
  out.reserve(filters_.size());
  // No entry is dropped: {} yields column "null", type Contains and value "null", because the type
  // text "null" is not in the table.
  for (const auto& entry : filters_)
    out.push_back({entryText(entry, "column"), stringToFilterType(entryText(entry, "type")), entryText(entry, "value")});
  return out;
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
  // Entries are copied without a look inside, so keys unknown to this code survive loading and
  // saving. Unknown keys of the view itself are not kept.
  view.columns_.assign(columns->get_array().begin(), columns->get_array().end());
  view.filters_.assign(filters->get_array().begin(), filters->get_array().end());
  // A missing sort and a null one both mean unsorted; a malformed one makes the whole view fail.
  if (const auto* sort = object.if_contains("sort"); sort && !sort->is_null()) view.sort = Sort::fromJson(*sort);
  return view;
}

boost::json::value Filter::toJson() const {
  boost::json::object object;
  object["name"] = json_text::toJsonString(name);
  object["columns"] = boost::json::array(columns_.begin(), columns_.end());
  object["filters"] = boost::json::array(filters_.begin(), filters_.end());
  // The key is written even without a sort, as null, which fromJson() accepts.
  object["sort"] = sort ? sort->toJson() : boost::json::value(nullptr);
  return object;
}

std::vector<Filter> Filter::listFromText(const QString& text) {
  boost::json::value parsed;
  try {
    parsed = json_text::parse(text.toStdString());
  } catch (const std::exception& e) {
    // Rethrown so that bad JSON and a wrong shape reach the caller as the same exception type.
    throw FilterFormatError(e.what());
  }
  if (!parsed.is_array()) throw FilterFormatError("saved views are not a list");
  std::vector<Filter> views;
  // One malformed view throws out of the loop, so the caller gets the full list or none of it.
  for (const auto& item : parsed.get_array()) views.push_back(fromJson(item));
  return views;
}

QString Filter::listToText(const std::vector<Filter>& views) {
  boost::json::array array;
  for (const auto& view : views) array.push_back(view.toJson());
  return json_text::writeQ(array);
}

// The match is exact and case-sensitive: "equals" is found, while "Equals" falls back to Contains.
FilterType stringToFilterType(const QString& text) {
  for (const auto& k : kKindTexts)
    if (text == QLatin1String(k.text)) return k.type;
  return FilterType::Contains;
}

QString filterTypeToString(FilterType type) {
  for (const auto& k : kKindTexts)
    if (k.type == type) return QString::fromLatin1(k.text);
  return QStringLiteral("contains");
}
