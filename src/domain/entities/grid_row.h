#pragma once
// A grid row: field name to cell value, in the order the fields were set. Rows may carry
// fields no column shows; they travel with the row to whoever receives it.

#include "domain/entities/grid_value.h"

#include <QString>
#include <QVariantMap>
#include <utility>
#include <vector>

class GridRow {
 public:
  using Entry = std::pair<QString, GridValue>;

  GridRow() = default;
  GridRow(std::initializer_list<Entry> entries);

  // Replaces the value of an existing field, otherwise appends the field. Looks through the
  // fields, so feeds that build many rows use append() for fields they know are new.
  void set(const QString& field, GridValue value);
  // Appends without looking for the field; the caller knows it is not there yet.
  void append(const QString& field, GridValue value) { entries_.emplace_back(field, std::move(value)); }
  bool contains(const QString& field) const;
  // Nothing (a null value) when the row has no such field.
  GridValue value(const QString& field) const;
  const GridValue* find(const QString& field) const;

  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool isEmpty() const { return entries_.empty(); }
  void reserve(std::size_t n) { entries_.reserve(n); }

  QVariantMap toVariantMap() const;

  bool operator==(const GridRow& other) const { return entries_ == other.entries_; }

 private:
  std::vector<Entry> entries_;
};
