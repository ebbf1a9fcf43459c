#include "infrastructure/net/error_handler.h"

#include "infrastructure/net/data_source.h"
#include "foundation/json_text.h"

#include <boost/json.hpp>

void ErrorHandler::handle(std::exception_ptr error) noexcept {
  try {
    try {
      std::rethrow_exception(error);
    } catch (const TransportException& transport) {
      failure = _handleError(transport);
    } catch (...) {
      failure = getFailure(DataSource::defaultError);
    }
  } catch (...) {
    failure = getFailure(DataSource::defaultError);
  }
}

Failure ErrorHandler::_handleError(const TransportException& error) {
  using K = TransportException::Kind;
  switch (error.kind()) {
    case K::ConnectionTimeout: return getFailure(DataSource::connectTimeout);
    case K::SendTimeout: return getFailure(DataSource::sendTimeout);
    case K::ReceiveTimeout: return getFailure(DataSource::receiveTimeout);
    case K::BadCertificate: return _handleDefaultError();
    case K::BadResponse: return _handleBadResponse(error);
    case K::Cancelled: return getFailure(DataSource::cancel);
    case K::ConnectionError: return getFailure(DataSource::connectionError);
    case K::Other: break;
  }
  return _handleDefaultError();
}

Failure ErrorHandler::_handleDefaultError() { return getFailure(DataSource::defaultError); }

Failure ErrorHandler::_handleBadResponse(const TransportException& error) {
  try {
    const int status = error.response() ? error.response()->status : 0;
    if (status == 401) return getFailure(DataSource::unauthorised);
    if (status == 403) return getFailure(DataSource::forbidden);
    if (status == 404) return getFailure(DataSource::notFound);
    const QString message = error.response() ? _extractErrorMessage(error.response()->data) : QString();
    // A reply that gives no reason still tells the user something went wrong.
    if (message.trimmed().isEmpty()) return getFailure(DataSource::defaultError);
    return Failure{message};
  } catch (...) {
    return getFailure(DataSource::defaultError);
  }
}

QString ErrorHandler::_extractErrorMessage(const HttpBody& body) {
  if (const auto* text = std::get_if<QString>(&body)) return *text;
  const auto* value = std::get_if<boost::json::value>(&body);
  if (!value) return {};
  if (value->is_string()) return json_text::toQString(value->get_string());
  if (!value->is_object()) return {};
  QString message;
  for (const auto& entry : value->get_object()) {
    const auto& v = entry.value();
    if (v.is_array()) {
      QStringList items;
      for (const auto& item : v.get_array()) items << json_text::displayText(item);
      message += items.join(QLatin1Char('\n'));
    } else {
      message += json_text::displayText(v);
    }
  }
  return message;
}
