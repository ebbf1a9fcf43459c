#include "infrastructure/repositories/auth_repository_impl.h"

#include "infrastructure/core/http_client.h"
#include "infrastructure/network/error_handler.h"
#include "foundation/json_text.h"

#include <boost/json.hpp>
#include <stdexcept>

namespace {

Failure failureOf(std::exception_ptr error) {
  ErrorHandler handler;
  handler.handle(error);
  return handler.failure;
}

}  // namespace

QCoro::Task<Either<AuthEntity>> AuthRepositoryImpl::signInWithEmailAndPassword(QString email, QString password) {
  std::exception_ptr error;
  try {
    boost::json::object body;
    body["email"] = json_text::toJsonString(email);
    body["password"] = json_text::toJsonString(password);
    // Sent as text the repository encoded itself, so no auth token is added to it.
    const auto reply = co_await client_->post(QStringLiteral("/sign-in/email"), json_text::writeQ(body));
    const auto& json = reply.json();
    if (!json.is_object()) throw std::runtime_error("sign-in reply is not an object");
    const auto* token = json.get_object().if_contains("token");
    if (!token || !token->is_string()) throw std::runtime_error("sign-in reply has no token");
    const auto* mfa = json.get_object().if_contains("mfaRequired");
    bool mfaRequired = false;
    if (mfa && !mfa->is_null()) {
      if (!mfa->is_bool()) throw std::runtime_error("mfaRequired is not a boolean");
      mfaRequired = mfa->get_bool();
    }
    co_return AuthEntity{json_text::toQString(token->get_string()), mfaRequired};
  } catch (...) {
    error = std::current_exception();
  }
  co_return failureOf(error);
}

QCoro::Task<Either<bool>> AuthRepositoryImpl::verifyTwoFactorCode(QString token, qint64 code) {
  std::exception_ptr error;
  try {
    boost::json::object body;
    body["token"] = json_text::toJsonString(token);
    body["activation_code"] = code;
    co_await client_->post(QStringLiteral("/sign-in/mfa"), json_text::writeQ(body));
    co_return true;
  } catch (...) {
    error = std::current_exception();
  }
  co_return failureOf(error);
}
