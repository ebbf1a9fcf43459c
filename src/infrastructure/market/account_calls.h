#pragma once
// The account API (accountApiBase): signing in with e-mail and password, and the six-digit code.
// The bodies are texts encoded here, so no sign-in token is added to them.

#include "domain/entities/auth_entity.h"
#include "infrastructure/market/remote_call.h"

#include <QString>

namespace account_calls {

// "/sign-in/email": the token and whether the account asks for a code.
Call<AuthEntity> signInWithEmail(const QString& email, const QString& password);
// "/sign-in/mfa": accepted or not (a refusal is an error status).
Call<bool> verifyCode(const QString& token, qint64 code);

}  // namespace account_calls
