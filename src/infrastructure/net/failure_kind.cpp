/*
 * Supplies the user-facing text for the kinds that ErrorHandler settles on. Time-outs share one
 * message whichever phase ran out, and the kinds that break out of the switch share the general
 * text after it.
 */
#include "infrastructure/net/failure_kind.h"

Failure getFailure(FailureKind kind) {
  switch (kind) {
    case FailureKind::forbidden: return {QStringLiteral("forbidden request. try again later")};
    case FailureKind::unauthorised: return {QStringLiteral("user unauthorized, try again later")};
    case FailureKind::notFound: return {QStringLiteral("url not found, try again later")};
    case FailureKind::connectTimeout:
    case FailureKind::receiveTimeout:
    case FailureKind::sendTimeout: return {QStringLiteral("time out, try again late")};
    case FailureKind::connectionError:
    case FailureKind::cancel:
    case FailureKind::defaultError: break;
  }
  return {QStringLiteral("some thing went wrong, try again later")};
}
