// Any bytes as the stored order templates: one stored element a line, then, after a line "--",
// the keyring's item for them (a JSON object from identity to the JSON text of that template's
// secrets). Every template read has a text "name"; saving each read template again and reading
// the list back gives the same templates, secrets included. Nothing may crash, leak or touch
// memory it does not own.

#include "foundation/json_text.h"
#include "fuzz_fail.h"
#include "infrastructure/repositories/template_records.h"

#include <QByteArray>
#include <QList>
#include <boost/json.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

namespace json = boost::json;

std::map<QString, QString> secretsOf(const QByteArray& text) {
  std::map<QString, QString> out;
  json::error_code ec;
  const json::value parsed = json::parse(json::string_view(text.constData(), std::size_t(text.size())), ec);
  if (ec || !parsed.is_object()) return out;
  for (const auto& entry : parsed.get_object())
    if (entry.value().is_string()) out[json_text::toQString(entry.key())] = json_text::toQString(entry.value().get_string());
  return out;
}

using fuzz_fail::fail;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const qsizetype split = input.indexOf("\n--\n");
  QStringList elements;
  for (const QByteArray& line : (split < 0 ? input : input.left(split)).split('\n')) elements << QString::fromUtf8(line);
  const std::map<QString, QString> secrets = split < 0 ? std::map<QString, QString>{} : secretsOf(input.mid(split + 4));

  const std::vector<json::object> templates = template_records::load(elements, secrets);
  // The templates written again as the dialog saves them, one after the other.
  QStringList written;
  std::vector<json::object> secretsOfEach;
  for (const json::object& record : templates) {
    const json::value* name = record.if_contains("name");
    if (!name || !name->is_string()) fail("A template was read without a text name");
    const json::value* values = record.if_contains("data");
    template_records::Split parts = template_records::splitSecrets(values && values->is_object() ? values->get_object() : json::object());
    written << json_text::writeQ(json::object{{"name", *name}, {"data", std::move(parts.data)}});
    secretsOfEach.push_back(std::move(parts.secrets));
  }
  const auto identities = template_records::identities(written);
  std::map<QString, QString> keyring;
  for (std::size_t i = 0; i < identities.size(); ++i) {
    if (!identities[i]) fail("A saved template has no identity");
    if (!secretsOfEach[i].empty()) keyring[*identities[i]] = json_text::writeQ(secretsOfEach[i]);
  }
  const std::vector<json::object> again = template_records::load(written, keyring);
  if (again.size() != templates.size()) fail("Saved templates read back as another number of templates");
  for (std::size_t i = 0; i < again.size(); ++i) {
    const json::value* values = templates[i].if_contains("data");
    const json::value expected = values && values->is_object() ? *values : json::value(json::object());
    // Compared as written: a number past the range of a double is written as null either way.
    if (again[i].at("name") != templates[i].at("name") || json_text::write(again[i].at("data")) != json_text::write(expected))
      fail("A saved template reads back otherwise");
  }
  return 0;
}
