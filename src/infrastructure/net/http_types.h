#pragma once
// Values exchanged with HttpClient: a request as repositories describe it, the reply with its
// decoded body, and the typed transport failure.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <boost/json/value.hpp>
#include <exception>
#include <optional>
#include <string>
#include <variant>

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;
using HttpQuery = QList<QPair<QString, QString>>;

// No body, a JSON value (maps and lists are sent as JSON), or a text sent unchanged.
using HttpBody = std::variant<std::monostate, boost::json::value, QString>;

struct HttpRequest {
  QByteArray method = "GET";
  QString url;  // relative to the client's base URL, or absolute
  HttpBody body;
  HttpHeaders headers;  // replace defaults of the same name, without regard to case
  HttpQuery query;
  // False for replies too big to decode on the user-interface thread: an accepted reply then
  // keeps only its bytes (rawBody), and the caller decodes them elsewhere.
  bool decodeJson = true;
  // A request that changes state at the peer goes out exactly once: never sent again by the
  // transport, whatever the connection does (see once_transport.h).
  bool changesState = false;
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  QByteArray rawBody;
  // A reply marked as JSON is decoded; other replies stay text; an empty reply is nothing.
  HttpBody data;

  bool hasJson() const { return std::holds_alternative<boost::json::value>(data); }
  const boost::json::value& json() const;  // throws std::runtime_error when the reply is not JSON
  QByteArray header(const QByteArray& name) const;
};

class TransportException : public std::exception {
 public:
  enum class Kind { ConnectionTimeout, SendTimeout, ReceiveTimeout, BadCertificate, BadResponse, Cancelled, ConnectionError, Other };

  TransportException(Kind kind, QString message, std::optional<HttpResponse> response = std::nullopt);
  Kind kind() const { return kind_; }
  const QString& message() const { return message_; }
  // Present for bad responses: the reply that arrived with a status outside 200 to 299.
  const std::optional<HttpResponse>& response() const { return response_; }
  // True when a request that changes state failed after it may have reached the peer: the peer
  // may have acted, and only reading its state again tells.
  bool outcomeUnknown() const { return outcomeUnknown_; }
  TransportException& markOutcomeUnknown() {
    outcomeUnknown_ = true;
    return *this;
  }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  Kind kind_;
  QString message_;
  std::optional<HttpResponse> response_;
  std::string what_;
  bool outcomeUnknown_ = false;
};
