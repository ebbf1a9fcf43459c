/*
 * Reads a worker's credentials from JSON, checks them and writes them back. fromJson checks the
 * password first and leaves the rest to fromJsonWithoutPassword; both put the element into their
 * error through describe, which masks the password.
 */
#include "domain/entities/worker_credentials.h"

#include "foundation/json_text.h"

#include <boost/json.hpp>
#include <optional>

namespace {

// A missing key and a null both give nullopt, so callers treat them alike; other values go through
// displayText.
std::optional<QString> textOf(const boost::json::object& element, const char* key) {
  const auto* value = element.if_contains(key);
  if (!value || value->is_null()) return std::nullopt;
  return json_text::displayText(*value);
}

}  // namespace

std::string WorkerCredentials::describe(const boost::json::value& element) {
  if (!element.is_object()) return json_text::write(element);
  // A copy, so masking leaves the caller's element unchanged.
  boost::json::object shown = element.get_object();
  // A null or empty password stays as it is, so the message still shows that it was the missing
  // part.
  if (auto* password = shown.if_contains("password"); password && !password->is_null() &&
                                                      !(password->is_string() && password->get_string().empty()))
    *password = "<hidden>";
  return json_text::write(shown);
}

WorkerCredentials WorkerCredentials::fromJson(const boost::json::object& element) {
  const auto password = textOf(element, "password");
  if (!password || password->isEmpty()) throw std::runtime_error("Invalid credentials data: " + describe(element));
  WorkerCredentials credentials = fromJsonWithoutPassword(element);
  credentials.password = *password;
  return credentials;
}

WorkerCredentials WorkerCredentials::fromJsonWithoutPassword(const boost::json::object& element) {
  const auto id = textOf(element, "id");
  const auto name = textOf(element, "name");
  if (!id || id->isEmpty() || !name || name->isEmpty())
    throw std::runtime_error("Invalid credentials data: " + describe(element));
  // The password stays empty, which makes passwordAvailable() false; without "rentedServer" the
  // worker counts as free.
  return WorkerCredentials{*id, *name, QString(), textOf(element, "rentedServer").value_or(QString())};
}

boost::json::object WorkerCredentials::toJson() const {
  boost::json::object object;
  object["id"] = json_text::toJsonString(id);
  object["name"] = json_text::toJsonString(name);
  object["password"] = json_text::toJsonString(password);
  object["rentedServer"] = json_text::toJsonString(rentedServer);
  return object;
}
