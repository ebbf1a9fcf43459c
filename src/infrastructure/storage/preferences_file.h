#pragma once
// The preferences file's text: read into the store's values and written back from them. Kept
// apart from the store so the reading of a file as found on disk can be checked on its own.

#include <QByteArray>
#include <boost/json/object.hpp>
#include <optional>
#include <string>

namespace preferences_file {

// The file's bytes as its values: a JSON object, keys in the file's order. Nothing when the
// bytes are not a JSON object; then `problem`, if given, says why ("it is empty", …).
std::optional<boost::json::object> parse(const QByteArray& bytes, std::string* problem = nullptr);

// The text the file is written with.
std::string text(const boost::json::object& values);

}  // namespace preferences_file
