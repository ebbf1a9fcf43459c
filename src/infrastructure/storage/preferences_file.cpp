/*
 * Turns the bytes of the preferences file into a JSON object and such an object back into text,
 * without touching the disk itself.
 */
#include "infrastructure/storage/preferences_file.h"

#include "foundation/exact_json.h"
#include "foundation/json_text.h"

#include <boost/json.hpp>
#include <string_view>

namespace preferences_file {

std::optional<boost::json::object> parse(const QByteArray& bytes, std::string* problem) {
  const auto fail = [problem](std::string why) -> std::optional<boost::json::object> {
    if (problem) *problem = std::move(why);
    return std::nullopt;
  };
  // Whitespace alone counts as empty too, so a file of blank lines is not reported as broken JSON.
  if (bytes.trimmed().isEmpty()) return fail("it is empty");
  boost::system::error_code ec;
  // Exactly, as every stored text is read: the file is written back from what is read.
  auto parsed = exact_json::parse(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), ec);
  if (ec) return fail("it is not valid JSON (" + ec.message() + ")");
  // Valid JSON such as [1, 2] is refused here, since values are looked up by key.
  if (!parsed.is_object()) return fail("it does not hold a JSON object");
  return std::move(parsed.get_object());
}

std::string text(const boost::json::object& values) { return json_text::write(values); }

}  // namespace preferences_file
