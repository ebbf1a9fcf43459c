#pragma once
// The eight kinds of grid filter condition.

enum class FilterType {
  Contains,
  Equals,
  StartsWith,
  EndsWith,
  GreaterThan,
  GreaterThanOrEqualTo,
  LessThan,
  LessThanOrEqualTo,
};
