/*
 * Sorts a caught exception into a Failure, which handle() leaves in `failure` for the caller to
 * read. A TransportException is judged by its kind and, for a bad response, by the status and then
 * the body; any other exception gets the default message.
 */
#include "infrastructure/net/error_handler.h"

#include "infrastructure/net/failure_kind.h"
#include "foundation/json_text.h"

#include <boost/json.hpp>

void ErrorHandler::handle(std::exception_ptr error) noexcept {
  // The outer block catches what the inner handlers throw while building a message; a handler's
  // exception is not caught by its neighbours, and leaving a noexcept function would end the
  // program.
  try {
    try {
      std::rethrow_exception(error);
    } catch (const TransportException& transport) {
      failure = _handleError(transport);
    } catch (...) {
      failure = getFailure(FailureKind::defaultError);
    }
  } catch (...) {
    failure = getFailure(FailureKind::defaultError);
  }
}

Failure ErrorHandler::_handleError(const TransportException& error) {
  using K = TransportException::Kind;
  switch (error.kind()) {
    case K::ConnectionTimeout: return getFailure(FailureKind::connectTimeout);
    case K::SendTimeout: return getFailure(FailureKind::sendTimeout);
    case K::ReceiveTimeout: return getFailure(FailureKind::receiveTimeout);
    case K::BadCertificate: return _handleDefaultError();
    case K::BadResponse: return _handleBadResponse(error);
    case K::Cancelled: return getFailure(FailureKind::cancel);
    case K::ConnectionError: return getFailure(FailureKind::connectionError);
    case K::Other: break;
  }
  return _handleDefaultError();
}

Failure ErrorHandler::_handleDefaultError() { return getFailure(FailureKind::defaultError); }

Failure ErrorHandler::_handleBadResponse(const TransportException& error) {
  try {
    // Without a response the status counts as 0, which matches none of the three below, and the
    // empty message then leads to the default failure.
    const int status = error.response() ? error.response()->status : 0;
    // For these three statuses the fixed message wins, even when the body carries its own.
    if (status == 401) return getFailure(FailureKind::unauthorised);
    if (status == 403) return getFailure(FailureKind::forbidden);
    if (status == 404) return getFailure(FailureKind::notFound);
    const QString message = error.response() ? _extractErrorMessage(error.response()->data) : QString();
    // A reply that gives no reason still tells the user something went wrong.
    if (message.trimmed().isEmpty()) return getFailure(FailureKind::defaultError);
    // Trimming only decides whether there is a message; the text itself is passed on with its
    // spaces.
    return Failure{message};
  } catch (...) {
    return getFailure(FailureKind::defaultError);
  }
}

QString ErrorHandler::_extractErrorMessage(const HttpBody& body) {
  if (const auto* text = std::get_if<QString>(&body)) return *text;
  const auto* value = std::get_if<boost::json::value>(&body);
  if (!value) return {};
  if (value->is_string()) return json_text::toQString(value->get_string());
  if (!value->is_object()) return {};
  QString message;
  // Keys are dropped and the values joined with nothing between them: a list showing x and y,
  // followed by a value showing z, gives x, a line break, then yz.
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
