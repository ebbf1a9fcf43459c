/*
 * Converts a cell to and from its outside forms: JSON in, text and QVariant out. The switches on
 * the variant's index depend on the order of its alternatives in the header, so reordering those
 * means changing the cases here.
 */
#include "domain/entities/grid_value.h"


#include "foundation/json_text.h"
#include "foundation/text_forms.h"

#include <boost/json.hpp>
#include <cmath>

GridValue GridValue::fromJson(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null: return {};
    case boost::json::kind::bool_: return GridValue(value.get_bool());
    case boost::json::kind::int64: return GridValue(value.get_int64());
    // There is no unsigned alternative, so the value becomes a double and may be rounded above
    // 2^53.
    case boost::json::kind::uint64: return GridValue(static_cast<double>(value.get_uint64()));
    case boost::json::kind::double_: return GridValue(value.get_double());
    case boost::json::kind::string: return GridValue(json_text::toQString(value.get_string()));
    default: return GridValue(json_text::writeQ(value));
  }
}

const QString& GridValue::text() const {
  // A static gives the returned reference something lasting to point at.
  static const QString empty;
  return isText() ? std::get<QString>(v_) : empty;
}

std::optional<double> GridValue::parseText() const {
  bool ok = false;
  // The whole text must be a number in C notation: "1.5" parses, while "1,5", "12abc" and an empty
  // text give nothing.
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
