#pragma once
// One filter condition of a grid: the column it tests (a field name, or the all-columns
// marker), its kind and the text as entered.

#include "domain/entities/filter_type.h"

#include <QString>

struct GridFilterCondition {
  // The column value of a condition that tests every visible column.
  static inline const QString kAllColumns = QStringLiteral("__all_columns__");

  QString column;
  FilterType type = FilterType::Contains;
  QString value;

  bool operator==(const GridFilterCondition& other) const = default;
};
