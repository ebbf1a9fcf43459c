/*
 * Gives typed access to a reply's JSON and headers, and builds the failure that callers catch.
 */
#include "infrastructure/net/http_types.h"

#include <stdexcept>

const boost::json::value& HttpResponse::json() const {
  if (const auto* value = std::get_if<boost::json::value>(&data)) return *value;
  throw std::runtime_error("the reply is not JSON");
}

QByteArray HttpResponse::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

// what_ is built from message_, not from the moved-from parameter, so message_ must stay declared
// before what_.
TransportException::TransportException(Kind kind, QString message, std::optional<HttpResponse> response)
    : kind_(kind), message_(std::move(message)), response_(std::move(response)), what_(message_.toStdString()) {}
