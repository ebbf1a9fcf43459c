// Account API: sign-in with e-mail and password, the six-digit code, and who a token or an API
// key belongs to.
#include "http_error.h"
#include "market_state.h"
#include "market_world.h"

#include <cctype>

namespace sim {

MarketState::SignInResult MarketState::signIn(const std::string& email, const std::string& password) {
  std::string wanted;
  for (char c : email) wanted += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const DemoAccount* match = nullptr;
  for (const DemoAccount* a : {&settings_.plain, &settings_.withCode}) {
    std::string known;
    for (char c : a->email) known += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Both addresses are lowercased, so case does not matter in the e-mail; the password below is
    // compared exactly.
    if (known == wanted) match = a;
  }
  if (!match || match->password != password) throw HttpError(400, "Wrong e-mail or password.");
  std::lock_guard lock(mutex_);
  Session session;
  session.token = randomToken(24);
  session.userId = match->userId;
  // An account with a code gets its token at once, but userForToken() refuses that token until
  // verifyCode() marks the session verified.
  session.verified = !match->requiresCode;
  sessions_[session.token] = session;
  changed();
  return {session.token, match->requiresCode};
}

// Works on the session that signIn() stored, so the client must send back the same token. A wrong
// code leaves the session in place for another try.
void MarketState::verifyCode(const std::string& token, std::int64_t code) {
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(token);
  if (it == sessions_.end()) throw HttpError(401, "This sign-in has expired; sign in again.");
  const DemoAccount* acc = account(it->second.userId);
  if (!acc || !acc->requiresCode) throw HttpError(400, "This account does not use a code.");
  // The code is compared as a number, so a leading zero makes no difference: "012345" matches
  // 12345.
  if (std::stoll(acc->code) != code) throw HttpError(400, "Wrong code. Enter the six digits your app shows now.");
  it->second.verified = true;
  changed();
}

std::optional<std::int64_t> MarketState::userForToken(const std::string& token) const {
  if (token.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(token);
  // An unknown token and one still waiting for its code give the same answer, so the caller cannot
  // tell them apart.
  if (it == sessions_.end() || !it->second.verified) return std::nullopt;
  return it->second.userId;
}

std::optional<std::int64_t> MarketState::userForApiKey(const std::string& key) const {
  if (key.empty()) return std::nullopt;
  if (key == settings_.plain.apiKey) return settings_.plain.userId;
  if (key == settings_.withCode.apiKey) return settings_.withCode.userId;
  return std::nullopt;
}

}  // namespace sim
