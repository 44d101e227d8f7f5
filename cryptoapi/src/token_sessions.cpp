/*
 * Keeps, for the whole process, the opened wrapping keys of tokens in one map guarded by a mutex.
 * A login puts a key in, later uses of the token fetch it, and ending the session or failing a
 * login takes it out.
 */
#include "token_sessions.h"

#include "cryptoapi/error_codes.h"
#include "platform_error.h"

namespace cryptoapi {

TokenSessions& TokenSessions::Instance() {
  static TokenSessions sessions;
  return sessions;
}

void TokenSessions::LogIn(const Token& token, std::string_view pin) {
  const SessionKey key(token.identity().begin(), token.identity().end());
  try {
    // The PIN is checked before the mutex is taken, so the slow key derivation does not hold up
    // other threads.
    std::shared_ptr<const EVP_PKEY> wrapping_key(token.OpenWrappingKey(pin).release(),
                                                 EVP_PKEY_free);
    const std::lock_guard lock(mutex_);
    sessions_[key] = std::move(wrapping_key);
  } catch (const PlatformError&) {
    // The guard in the try block is already gone here, so locking again cannot deadlock. Whatever
    // PlatformError occurred, an earlier session is dropped.
    const std::lock_guard lock(mutex_);
    sessions_.erase(key);
    throw;
  }
}

void TokenSessions::End(const Token& token) {
  const SessionKey key(token.identity().begin(), token.identity().end());
  const std::lock_guard lock(mutex_);
  sessions_.erase(key);
}

std::shared_ptr<const EVP_PKEY> TokenSessions::WrappingKey(const Token& token) const {
  const SessionKey key(token.identity().begin(), token.identity().end());
  const std::lock_guard lock(mutex_);
  const auto found = sessions_.find(key);
  Require(found != sessions_.end(), SCARD_W_CANCELLED_BY_USER);
  // The caller shares ownership, so a key in use survives End or a new login.
  return found->second;
}

}  // namespace cryptoapi
