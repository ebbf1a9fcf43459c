/*
 * Describes the two sign-in requests and pairs each with the reader of its reply; nothing is sent
 * until the returned value is run. The first call yields a token and a code flag, and the second
 * takes a token together with the code.
 */
#include "infrastructure/market/account_calls.h"

#include "foundation/json_text.h"

#include <boost/json.hpp>
#include <stdexcept>

namespace account_calls {

namespace {

RemoteCall account(const char* path, QString body) {
  RemoteCall call = describeCall(RemoteApi::Account, QString::fromLatin1(path), QString());
  call.body = std::move(body);
  return call;
}

AuthEntity readSignIn(const HttpResponse& reply) {
  const auto& json = reply.json();
  if (!json.is_object()) throw std::runtime_error("sign-in reply is not an object");
  const auto* token = json.get_object().if_contains("token");
  if (!token || !token->is_string()) throw std::runtime_error("sign-in reply has no token");
  // An absent or null flag counts as false, while any other non-boolean fails the whole sign-in,
  // so a malformed flag is never taken for "no code needed".
  const auto* mfa = json.get_object().if_contains("mfaRequired");
  bool mfaRequired = false;
  if (mfa && !mfa->is_null()) {
    if (!mfa->is_bool()) throw std::runtime_error("mfaRequired is not a boolean");
    mfaRequired = mfa->get_bool();
  }
  return AuthEntity{json_text::toQString(token->get_string()), mfaRequired};
}

}  // namespace

Call<AuthEntity> signInWithEmail(const QString& email, const QString& password) {
  boost::json::object body;
  body["email"] = json_text::toJsonString(email);
  body["password"] = json_text::toJsonString(password);
  return {account("/sign-in/email", json_text::writeQ(body)), readSignIn};
}

Call<bool> verifyCode(const QString& token, qint64 code) {
  boost::json::object body;
  body["token"] = json_text::toJsonString(token);
  body["activation_code"] = code;
  // The reader ignores the reply, so the value is true or nothing: a refusal can reach the caller
  // only as an exception from the send.
  return {account("/sign-in/mfa", json_text::writeQ(body)), [](const HttpResponse&) { return true; }};
}

}  // namespace account_calls
