/*
 * Keeps one message, signer index and result under a mutex; Remember replaces all three together
 * and Find answers only when both index and bytes match.
 */
#include "last_verified_message.h"

#include <cstring>

namespace cryptoapi {

LastVerifiedMessage& LastVerifiedMessage::Instance() {
  static LastVerifiedMessage record;
  return record;
}

std::optional<VerifiedMessage> LastVerifiedMessage::Find(std::span<const BYTE> message,
                                                         DWORD signer_index) const {
  const std::lock_guard lock(mutex_);
  // The sizes must be equal before memcmp runs, or it could read past the shorter buffer.
  if (!found_ || signer_index != signer_index_ || message.size() != message_.size() ||
      std::memcmp(message.data(), message_.data(), message.size()) != 0) {
    return std::nullopt;
  }
  return found_;
}

void LastVerifiedMessage::Remember(std::span<const BYTE> message, DWORD signer_index,
                                   const VerifiedMessage& found) {
  // A message over 16777216 bytes leaves the earlier record in place.
  if (message.size() > kLargestRemembered) return;
  const std::lock_guard lock(mutex_);
  message_.assign(message.begin(), message.end());
  signer_index_ = signer_index;
  found_ = found;
}

}  // namespace cryptoapi
