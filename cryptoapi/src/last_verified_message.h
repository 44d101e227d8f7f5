// The process's record of the last message whose signer verified, and what verification found.
//
// Callers verify each message twice: once to learn the content's size, then again for the
// content and the signer's certificate (the library does exactly that). Verification depends on
// nothing but the message's bytes and the signer's index: the certificate comes from the message
// itself and nothing else (no store, no clock) is consulted. So a repeat with the very same bytes
// may take the earlier answer instead of hashing and verifying again. The bytes are compared in
// full (memcmp), which costs a fraction of the digest alone, and the record holds a copy of
// them, not the caller's pointer. Only successes are kept, and only for messages up to
// kLargestRemembered bytes, so the record never holds more than that.
#ifndef CRYPTOAPI_SRC_LAST_VERIFIED_MESSAGE_H
#define CRYPTOAPI_SRC_LAST_VERIFIED_MESSAGE_H

#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "cryptoapi/windows_types.h"
#include "message_verification.h"

namespace cryptoapi {

class LastVerifiedMessage {
 public:
  static constexpr std::size_t kLargestRemembered = std::size_t{16} << 20;

  LastVerifiedMessage() = default;
  LastVerifiedMessage(const LastVerifiedMessage&) = delete;
  LastVerifiedMessage& operator=(const LastVerifiedMessage&) = delete;

  // The process's record.
  static LastVerifiedMessage& Instance();

  // What verifying signer `signer_index` of `message` found, when these are the bytes and the
  // index of the last message remembered.
  [[nodiscard]] std::optional<VerifiedMessage> Find(std::span<const BYTE> message,
                                                    DWORD signer_index) const;
  // Remembers a verification that succeeded, in place of the one before.
  void Remember(std::span<const BYTE> message, DWORD signer_index, const VerifiedMessage& found);

 private:
  mutable std::mutex mutex_;
  std::vector<BYTE> message_;
  DWORD signer_index_ = 0;
  std::optional<VerifiedMessage> found_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_LAST_VERIFIED_MESSAGE_H
