/*
 * Picks the Failure text for a request outcome. The three time-outs share one message, while
 * connection errors, cancellation and the default leave the switch for the general one, as a value
 * not listed would.
 */
#include "infrastructure/net/data_source.h"

Failure getFailure(DataSource source) {
  switch (source) {
    case DataSource::forbidden: return {QStringLiteral("forbidden request. try again later")};
    case DataSource::unauthorised: return {QStringLiteral("user unauthorized, try again later")};
    case DataSource::notFound: return {QStringLiteral("url not found, try again later")};
    case DataSource::connectTimeout:
    case DataSource::receiveTimeout:
    case DataSource::sendTimeout: return {QStringLiteral("time out, try again late")};
    case DataSource::connectionError:
    case DataSource::cancel:
    case DataSource::defaultError: break;
  }
  return {QStringLiteral("some thing went wrong, try again later")};
}
