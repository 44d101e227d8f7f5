// The tokens whose PIN was given in this process, with their opened wrapping keys, as card
// providers keep a card's PIN for the process: one PIN serves every later use of the token's keys.
// The keys live only in memory, and OpenSSL clears their private numbers when they are freed.
#ifndef CRYPTOAPI_SRC_TOKEN_SESSIONS_H
#define CRYPTOAPI_SRC_TOKEN_SESSIONS_H

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "openssl_owners.h"
#include "token.h"

namespace cryptoapi {

class TokenSessions {
 public:
  TokenSessions() = default;
  TokenSessions(const TokenSessions&) = delete;
  TokenSessions& operator=(const TokenSessions&) = delete;

  // The process's sessions.
  static TokenSessions& Instance();

  // Checks `pin` against `token`, counting the try, and keeps the opened wrapping key:
  // SCARD_W_WRONG_CHV when the PIN is wrong, SCARD_W_CHV_BLOCKED when it is blocked (an earlier
  // session of the token is then ended).
  void LogIn(const Token& token, std::string_view pin);

  // Ends the session of `token`, if any: its wrapping key is freed.
  void End(const Token& token);

  // The opened wrapping key of `token`: SCARD_W_CANCELLED_BY_USER when its PIN was not given,
  // since nobody can be asked for it here.
  [[nodiscard]] std::shared_ptr<const EVP_PKEY> WrappingKey(const Token& token) const;

 private:
  // Sessions are told apart by the token's identity, so a token made anew under an old name does
  // not inherit the old one's session.
  using SessionKey = std::vector<BYTE>;

  mutable std::mutex mutex_;
  std::map<SessionKey, std::shared_ptr<const EVP_PKEY>> sessions_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_TOKEN_SESSIONS_H
