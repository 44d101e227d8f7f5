#include "tokens/token_sessions.h"

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "keys/rsa_key_blob.h"
#include "keys/secret_bytes.h"
#include "text/utf_text.h"

namespace cryptoapi {

namespace {

// The shared key keeps the owner's deleter. EVP_PKEY_free frees an RSA key's private numbers
// with BN_clear_free, which wipes them.
std::shared_ptr<const EVP_PKEY> Shared(PkeyPtr key) {
  return std::shared_ptr<const EVP_PKEY>(std::move(key));
}

PkeyPtr OpenKeyPair(const Token& token, const EVP_PKEY* wrapping_key,
                    std::span<const BYTE> sealed) {
  const SecretBytes blob = token.OpenKey(wrapping_key, sealed);
  RsaKeyBlob read = ReadRsaKeyBlob(blob.span());
  Require(read.type == PRIVATEKEYBLOB, NTE_BAD_KEYSET);
  return std::move(read.key);
}

}  // namespace

void TokenSessions::AskUntilLoggedIn(const Token& token) {
  bool replaced = false;
  const std::string name = Utf8FromUtf16(token.name(), replaced);
  for (;;) {
    // A blocked PIN is not asked for: no answer could be taken.
    const Token::PinTries tries = token.TriesLeft();
    Require(tries.pin > 0, SCARD_W_CHV_BLOCKED);
    const std::optional<std::uint32_t> shown =
        tries.pin < kPinTriesAllowed ? std::optional(tries.pin) : std::nullopt;
    TypedPin pin;
    AskForPin(name, shown, pin);
    try {
      LogIn(token, pin.view());
      return;
    } catch (const PlatformError& error) {
      // A user who mistyped is asked again, with the tries now left, as a card's dialog asks.
      if (error.code() != SCARD_W_WRONG_CHV) throw;
    }
  }
}

TokenSessions& TokenSessions::Instance() {
  static TokenSessions sessions;
  return sessions;
}

void TokenSessions::LogIn(const Token& token, std::string_view pin) {
  const SessionKey key(token.identity().begin(), token.identity().end());
  try {
    std::shared_ptr<const EVP_PKEY> wrapping_key = Shared(token.OpenWrappingKey(pin));
    const std::lock_guard lock(mutex_);
    sessions_[key] = Session(std::move(wrapping_key));
  } catch (const PlatformError&) {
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

std::shared_ptr<const EVP_PKEY> TokenSessions::FindWrappingKey(const SessionKey& key) const {
  const std::lock_guard lock(mutex_);
  const auto found = sessions_.find(key);
  return found == sessions_.end() ? nullptr : found->second.wrapping_key;
}

std::shared_ptr<const EVP_PKEY> TokenSessions::WrappingKey(const Token& token, PinPrompt prompt) {
  const SessionKey key(token.identity().begin(), token.identity().end());
  if (std::shared_ptr<const EVP_PKEY> found = FindWrappingKey(key)) return found;
  Require(prompt == PinPrompt::kAllowed, SCARD_W_CANCELLED_BY_USER);
  const std::lock_guard prompting(prompt_mutex_);
  // Another thread's prompt may have given the PIN meanwhile.
  if (std::shared_ptr<const EVP_PKEY> found = FindWrappingKey(key)) return found;
  AskUntilLoggedIn(token);
  std::shared_ptr<const EVP_PKEY> found = FindWrappingKey(key);
  // The session ended as soon as it began (the token was removed, say).
  Require(found != nullptr, SCARD_W_CANCELLED_BY_USER);
  return found;
}

std::shared_ptr<const EVP_PKEY> TokenSessions::KeyPair(const Token& token,
                                                       std::span<const BYTE> sealed,
                                                       PinPrompt prompt) {
  const SessionKey key(token.identity().begin(), token.identity().end());
  const Thumbprint digest = Sha1Of(sealed);
  {
    const std::lock_guard lock(mutex_);
    const auto session = sessions_.find(key);
    if (session != sessions_.end()) {
      const auto kept = session->second.key_pairs.find(digest);
      if (kept != session->second.key_pairs.end()) return kept->second;
    }
  }
  const std::shared_ptr<const EVP_PKEY> wrapping_key = WrappingKey(token, prompt);
  // Opened without the lock: an RSA decryption, which other tokens' users need not wait for.
  std::shared_ptr<const EVP_PKEY> opened = Shared(OpenKeyPair(token, wrapping_key.get(), sealed));
  const std::lock_guard lock(mutex_);
  const auto session = sessions_.find(key);
  // Kept only in the session it was opened under, not in one begun since.
  if (session != sessions_.end() && session->second.wrapping_key == wrapping_key) {
    return session->second.key_pairs.try_emplace(digest, opened).first->second;
  }
  return opened;
}

}  // namespace cryptoapi
