#pragma once
// Writing JSON text. Boost.JSON's own serializer writes doubles as "2E2"; the program
// writes them in its text form ("200.0", "0.5", "1e-7"), so every JSON text goes through here.

#include <QString>
#include <boost/json/value.hpp>
#include <string>

namespace json_text {

std::string write(const boost::json::value& value);
QString writeQ(const boost::json::value& value);

// Parses a text; throws std::runtime_error with a readable message when it is not JSON.
boost::json::value parse(std::string_view text);

// The value's text form as shown to users and in messages: texts unquoted, numbers in the
// program's number form, everything else as compact JSON.
QString displayText(const boost::json::value& value);

inline QString toQString(boost::json::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline boost::json::string toJsonString(const QString& s) {
  const QByteArray utf8 = s.toUtf8();
  return boost::json::string(boost::json::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace json_text
