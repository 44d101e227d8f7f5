/*
 * Keeps one verification and its signer index under a mutex; Remember shares the verified buffers
 * instead of copying their bytes, and Find compares a caller's bytes with them.
 */
#include "messages/last_verified_message.h"

#include <cstring>

namespace cryptoapi {

LastVerifiedMessage& LastVerifiedMessage::Instance() {
  static LastVerifiedMessage record;
  return record;
}

std::optional<VerifiedBytes> LastVerifiedMessage::Find(std::span<const BYTE> message,
                                                       DWORD signer_index) const {
  const std::lock_guard lock(mutex_);
  // An empty record must return here, because the next line dereferences it.
  if (!verified_ || signer_index != signer_index_) return std::nullopt;
  const std::vector<BYTE>& known = *verified_->message;
  if (message.size() != known.size() ||
      std::memcmp(message.data(), known.data(), known.size()) != 0) {
    return std::nullopt;
  }
  // The returned copy shares ownership of the buffers, so its content stays valid after another
  // Remember replaces the record.
  return verified_;
}

void LastVerifiedMessage::Remember(const VerifiedBytes& verified, DWORD signer_index) {
  if (verified.message->size() > kLargestRemembered) return;
  const std::lock_guard lock(mutex_);
  verified_ = verified;
  signer_index_ = signer_index;
}

}  // namespace cryptoapi
