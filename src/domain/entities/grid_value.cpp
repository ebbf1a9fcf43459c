#include "domain/entities/grid_value.h"

#include "domain/entities/intern_pool.h"

#include "infrastructure/services/json_text.h"
#include "infrastructure/services/text_forms.h"

#include <boost/json.hpp>
#include <cmath>

GridValue GridValue::fromJson(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null: return {};
    case boost::json::kind::bool_: return GridValue(value.get_bool());
    case boost::json::kind::int64: return GridValue(value.get_int64());
    case boost::json::kind::uint64: return GridValue(static_cast<double>(value.get_uint64()));
    case boost::json::kind::double_: return GridValue(value.get_double());
    case boost::json::kind::string: return GridValue(json_text::toQString(value.get_string()));
    default: return GridValue(json_text::writeQ(value));
  }
}

const QString& GridValue::text() const {
  static const QString empty;
  return isText() ? std::get<QString>(v_) : empty;
}

std::optional<double> GridValue::parseText() const {
  bool ok = false;
  const double d = std::get<QString>(v_).toDouble(&ok);
  if (ok) return d;
  return std::nullopt;
}

QString GridValue::textForm() const {
  switch (v_.index()) {
    case 0: return QStringLiteral("null");
    case 1: return std::get<bool>(v_) ? QStringLiteral("true") : QStringLiteral("false");
    case 2: return QString::number(std::get<std::int64_t>(v_));
    case 3: return text_forms::doubleToQString(std::get<double>(v_));
    default: return std::get<QString>(v_);
  }
}

QVariant GridValue::toVariant() const {
  switch (v_.index()) {
    case 0: return {};
    case 1: return std::get<bool>(v_);
    case 2: return QVariant::fromValue(static_cast<qlonglong>(std::get<std::int64_t>(v_)));
    case 3: return std::get<double>(v_);
    default: return std::get<QString>(v_);
  }
}

std::uint64_t GridValueKey::hash(const GridValue& value) {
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

bool GridValueKey::same(const GridValue& a, const GridValue& b) {
  const auto& ra = a.raw();
  const auto& rb = b.raw();
  if (ra.index() != rb.index()) return false;
  if (ra.index() == 3) {
    const double x = std::get<double>(ra);
    const double y = std::get<double>(rb);
    return std::memcmp(&x, &y, sizeof x) == 0;
  }
  if (ra.index() == 4) {
    const QString& x = std::get<QString>(ra);
    const QString& y = std::get<QString>(rb);
    return x.size() == y.size() &&
           (x.constData() == y.constData() ||
            std::memcmp(x.constData(), y.constData(), static_cast<std::size_t>(x.size()) * sizeof(QChar)) == 0);
  }
  return ra == rb;
}
