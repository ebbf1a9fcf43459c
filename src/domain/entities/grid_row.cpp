/*
 * Fields sit in a flat list scanned from the front, so lookups slow down as a row widens.
 */
#include "domain/entities/grid_row.h"

// A repeated name keeps its first position and takes the last value: {a:1, b:2, a:3} gives a=3,
// b=2.
GridRow::GridRow(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) set(e.first, e.second);
}

void GridRow::set(const QString& field, GridValue value) {
  for (auto& e : entries_) {
    if (e.first == field) {
      e.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(field, std::move(value));
}

bool GridRow::contains(const QString& field) const { return find(field) != nullptr; }

// The pointer is invalidated once a later set() appends a field.
const GridValue* GridRow::find(const QString& field) const {
  for (const auto& e : entries_)
    if (e.first == field) return &e.second;
  return nullptr;
}

GridValue GridRow::value(const QString& field) const {
  const GridValue* v = find(field);
  return v ? *v : GridValue();
}

QVariantMap GridRow::toVariantMap() const {
  QVariantMap map;
  for (const auto& e : entries_) map.insert(e.first, e.second.toVariant());
  return map;
}
