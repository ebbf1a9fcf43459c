#include "domain/entities/worker_credentials.h"

#include "infrastructure/services/json_text.h"

#include <boost/json.hpp>
#include <optional>

namespace {

std::optional<QString> textOf(const boost::json::object& element, const char* key) {
  const auto* value = element.if_contains(key);
  if (!value || value->is_null()) return std::nullopt;
  return json_text::displayText(*value);
}

}  // namespace

WorkerCredentials WorkerCredentials::fromJson(const boost::json::object& element) {
  const auto id = textOf(element, "id");
  const auto name = textOf(element, "name");
  const auto password = textOf(element, "password");
  if (!id || id->isEmpty() || !name || name->isEmpty() || !password || password->isEmpty())
    throw std::runtime_error(("Invalid credentials data: " + json_text::write(element)));
  return WorkerCredentials{*id, *name, *password, textOf(element, "rentedServer").value_or(QString())};
}

boost::json::object WorkerCredentials::toJson() const {
  boost::json::object object;
  object["id"] = json_text::toJsonString(id);
  object["name"] = json_text::toJsonString(name);
  object["password"] = json_text::toJsonString(password);
  object["rentedServer"] = json_text::toJsonString(rentedServer);
  return object;
}
