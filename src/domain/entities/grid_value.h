#pragma once
// One cell of a grid row: nothing, a boolean, a whole number, a floating-point number or a text.
// Whole numbers and floating-point numbers are kept apart because their text forms differ
// ("8" against "8.0"), as they do in the replies the rows are built from.

#include <QString>
#include <QVariant>
#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <variant>

class GridValue {
 public:
  GridValue() = default;
  GridValue(bool b) : v_(b) {}
  GridValue(int i) : v_(static_cast<std::int64_t>(i)) {}
  GridValue(std::int64_t i) : v_(i) {}
  GridValue(double d) : v_(d) {}
  GridValue(QString s) : v_(std::move(s)) {}
  GridValue(const char* s) : v_(QString::fromUtf8(s)) {}

  // Numbers, texts, booleans and null map across; lists and objects become their JSON text.
  static GridValue fromJson(const boost::json::value& value);

  bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
  bool isBool() const { return std::holds_alternative<bool>(v_); }
  bool isInt() const { return std::holds_alternative<std::int64_t>(v_); }
  bool isDouble() const { return std::holds_alternative<double>(v_); }
  bool isNumber() const { return isInt() || isDouble(); }
  bool isText() const { return std::holds_alternative<QString>(v_); }

  bool toBool() const { return isBool() && std::get<bool>(v_); }
  std::int64_t toInt() const { return isInt() ? std::get<std::int64_t>(v_) : 0; }
  double toDouble() const {
    if (const auto* d = std::get_if<double>(&v_)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    return 0.0;
  }
  const QString& text() const;  // empty unless isText()

  // The value read as a number: numbers as they are, texts parsed; nothing otherwise.
  std::optional<double> asNumber() const {
    if (const auto* d = std::get_if<double>(&v_)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    return isText() ? parseText() : std::nullopt;
  }

  // "null", "true"/"false", "8", "8.0", "0.5", "1e-7", or the text itself.
  QString textForm() const;

  QVariant toVariant() const;

  bool operator==(const GridValue& other) const { return v_ == other.v_; }

  const std::variant<std::monostate, bool, std::int64_t, double, QString>& raw() const { return v_; }

 private:
  std::optional<double> parseText() const;

  std::variant<std::monostate, bool, std::int64_t, double, QString> v_;
};

// How pools of cell values hash and compare them: same kind and same value, doubles by their
// bits (so NaN finds itself), texts by their characters.
// (Inline: pools call them for every cell of a feed.)
struct GridValueKey {
  static std::uint64_t hash(const GridValue& value);
  static bool same(const GridValue& a, const GridValue& b);
};

#include "domain/entities/intern_pool.h"

inline std::uint64_t GridValueKey::hash(const GridValue& value) {
  const auto& raw = value.raw();
  switch (raw.index()) {
    case 1: return intern_hash::mix(std::get<bool>(raw) ? 0x101 : 0x102);
    case 2: return intern_hash::mix(static_cast<std::uint64_t>(std::get<std::int64_t>(raw)) ^ 0x2000000000000000ULL);
    case 3: {
      std::uint64_t bits = 0;
      const double d = std::get<double>(raw);
      std::memcpy(&bits, &d, sizeof bits);
      return intern_hash::mix(bits ^ 0x3000000000000000ULL);
    }
    case 4: {
      const QString& text = std::get<QString>(raw);
      return intern_hash::text(reinterpret_cast<const char*>(text.constData()),
                               static_cast<std::size_t>(text.size()) * sizeof(QChar), 0x4000000000000000ULL);
    }
    default: return 0;
  }
}

inline bool GridValueKey::same(const GridValue& a, const GridValue& b) {
  const auto& ra = a.raw();
  const auto& rb = b.raw();
  if (ra.index() != rb.index()) return false;
  switch (ra.index()) {
    case 0: return true;
    case 1: return std::get<bool>(ra) == std::get<bool>(rb);
    case 2: return std::get<std::int64_t>(ra) == std::get<std::int64_t>(rb);
    case 3: {
      const double x = std::get<double>(ra);
      const double y = std::get<double>(rb);
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default: {
      const QString& x = std::get<QString>(ra);
      const QString& y = std::get<QString>(rb);
      return x.size() == y.size() &&
             (x.constData() == y.constData() ||
              std::memcmp(x.constData(), y.constData(), static_cast<std::size_t>(x.size()) * sizeof(QChar)) == 0);
    }
  }
}
