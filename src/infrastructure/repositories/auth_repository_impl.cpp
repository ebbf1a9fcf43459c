/*
 * Carries out the two sign-in steps, password and then two-factor code, as calls through the
 * market gateway. Each call object supplies both the request and the reader for its reply;
 * whatever is thrown on the way is kept and turned into a Failure by failureOf().
 */
#include "infrastructure/repositories/auth_repository_impl.h"

#include "infrastructure/market/account_calls.h"
#include "infrastructure/market/market_gateway.h"
#include "infrastructure/net/error_handler.h"

namespace {

Failure failureOf(std::exception_ptr error) {
  ErrorHandler handler;
  handler.handle(error);
  return handler.failure;
}

}  // namespace

// The transport's own failure is mapped to the user's message, so these send the calls without
// the gateway's failure prefix.
QCoro::Task<Either<AuthEntity>> AuthRepositoryImpl::signInWithEmailAndPassword(QString email, QString password) {
  std::exception_ptr error;
  try {
    auto call = account_calls::signInWithEmail(email, password);
    const HttpResponse reply = co_await gateway_->send(call.request);
    // Read inside the try block, so a reply that the reader rejects by throwing also comes back as
    // a Failure.
    co_return call.read(reply);
  } catch (...) {
    error = std::current_exception();
  }
  co_return failureOf(error);
}

QCoro::Task<Either<bool>> AuthRepositoryImpl::verifyTwoFactorCode(QString token, qint64 code) {
  std::exception_ptr error;
  try {
    auto call = account_calls::verifyCode(token, code);
    const HttpResponse reply = co_await gateway_->send(call.request);
    co_return call.read(reply);
  } catch (...) {
    error = std::current_exception();
  }
  co_return failureOf(error);
}
