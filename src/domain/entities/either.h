/*
 * Both constructors are implicit, so a function can return a Failure or a T directly. Reading the
 * side not held throws std::bad_variant_access.
 */
#pragma once
// A two-way result: a Failure or a value.

#include "domain/entities/failure.h"

#include <variant>

template <typename T>
class Either {
 public:
  Either(Failure failure) : value_(std::move(failure)) {}
  Either(T value) : value_(std::move(value)) {}
  bool isFailure() const { return std::holds_alternative<Failure>(value_); }
  const Failure& failure() const { return std::get<Failure>(value_); }
  const T& value() const { return std::get<T>(value_); }

 private:
  std::variant<Failure, T> value_;
};
