// The tokens whose PIN was given in this process, with their opened wrapping keys, as card
// providers keep a card's PIN for the process: one PIN serves every later use of the token's keys.
// A session also keeps the key pairs opened under it, so a key is unsealed once per process, not
// once per key handle. A use of a key before the token's PIN was given asks for the PIN on the
// controlling terminal when its caller allows it (pin_prompt.h). The keys live only in memory,
// and OpenSSL clears their private numbers when they are freed.
#ifndef CRYPTOAPI_SRC_TOKEN_SESSIONS_H
#define CRYPTOAPI_SRC_TOKEN_SESSIONS_H

#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "certificates/certificate_thumbprint.h"
#include "openssl/openssl_owners.h"
#include "text/byte_order.h"
#include "tokens/pin_prompt.h"
#include "tokens/token.h"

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

  // The opened wrapping key of `token`. Without a session, `prompt` allowing, the PIN is asked
  // for and logged in with, and asked for again while it is wrong and tries are left
  // (SCARD_W_CHV_BLOCKED once none are); otherwise, and when the user
  // cancels or there is no terminal, SCARD_W_CANCELLED_BY_USER. Threads that need the same PIN at
  // once are asked once: prompts take turns, and each looks for a session again first.
  [[nodiscard]] std::shared_ptr<const EVP_PKEY> WrappingKey(const Token& token, PinPrompt prompt);

  // The key pair that `token` sealed as `sealed`, opened with its wrapping key (as WrappingKey
  // gets it) on first use in the session and kept there. Kept pairs are told apart by the
  // digest of their sealed bytes, so a container key that changed is opened anew. NTE_BAD_KEYSET
  // when the sealed bytes hold no key pair.
  [[nodiscard]] std::shared_ptr<const EVP_PKEY> KeyPair(const Token& token,
                                                        std::span<const BYTE> sealed,
                                                        PinPrompt prompt);

  // Ends the session of `token`, if any: its wrapping key and the key pairs opened under it are
  // freed.
  void End(const Token& token);

 private:
  // Sessions are told apart by the token's identity, so a token made anew under an old name does
  // not inherit the old one's session.
  using SessionKey = std::vector<BYTE>;

  struct Session {
    // A session begins with its wrapping key alone; so a new login replaces the key pairs
    // opened under an earlier one.
    explicit Session(std::shared_ptr<const EVP_PKEY> key = nullptr)
        : wrapping_key(std::move(key)) {}
    std::shared_ptr<const EVP_PKEY> wrapping_key;
    std::map<Thumbprint, std::shared_ptr<const EVP_PKEY>> key_pairs;
  };

  // The session's wrapping key, or null without a session.
  [[nodiscard]] std::shared_ptr<const EVP_PKEY> FindWrappingKey(const SessionKey& key) const;
  // Asks for the PIN on the terminal and logs in with it; a wrong PIN is asked for again while the
  // token has tries left (then SCARD_W_CHV_BLOCKED). A cancelled prompt throws as AskForPin does.
  void AskUntilLoggedIn(const Token& token);

  mutable std::mutex mutex_;
  std::map<SessionKey, Session, ByteOrder> sessions_;
  std::mutex prompt_mutex_;  // one prompt at a time; taken before mutex_, never inside it
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_TOKEN_SESSIONS_H
