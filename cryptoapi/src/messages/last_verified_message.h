// The process's record of the last message whose signer verified, and what verification found.
//
// Callers verify each message twice: once to learn the content's size, then again for the
// content and the signer's certificate (the library does exactly that). Verification depends on
// nothing but the message's bytes and the signer's index: the certificate comes from the message
// itself and nothing else (no store, no clock) is consulted. So a repeat with the very same bytes
// may take the earlier answer instead of hashing and verifying again. The bytes are compared in
// full (memcmp), which costs a fraction of the digest alone. What the record holds is the very
// copy that was verified, never the caller's buffer, which another thread or a shared mapping may
// change while it is read: content handed out comes from that copy too. Only successes are kept,
// and only for messages up to kLargestRemembered bytes, so the record never holds more than that.
#ifndef CRYPTOAPI_SRC_LAST_VERIFIED_MESSAGE_H
#define CRYPTOAPI_SRC_LAST_VERIFIED_MESSAGE_H

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "cryptoapi/windows_types.h"
#include "messages/message_verification.h"

namespace cryptoapi {

// A verification and the bytes it was made on.
struct VerifiedBytes {
  std::shared_ptr<const std::vector<BYTE>> message;  // as the caller gave them
  // What was verified: the message itself, or its DER form when it came in BER.
  std::shared_ptr<const std::vector<BYTE>> der;
  VerifiedMessage found;

  [[nodiscard]] std::span<const BYTE> content() const {
    return std::span<const BYTE>(*der).subspan(found.content_offset, found.content_size);
  }
};

class LastVerifiedMessage {
 public:
  static constexpr std::size_t kLargestRemembered = std::size_t{16} << 20;

  LastVerifiedMessage() = default;
  LastVerifiedMessage(const LastVerifiedMessage&) = delete;
  LastVerifiedMessage& operator=(const LastVerifiedMessage&) = delete;

  // The process's record.
  static LastVerifiedMessage& Instance();

  // The verification of signer `signer_index` of `message`, when these are the bytes and the
  // index of the last one remembered.
  [[nodiscard]] std::optional<VerifiedBytes> Find(std::span<const BYTE> message,
                                                  DWORD signer_index) const;
  // Remembers a verification that succeeded, in place of the one before.
  void Remember(const VerifiedBytes& verified, DWORD signer_index);

 private:
  mutable std::mutex mutex_;
  std::optional<VerifiedBytes> verified_;
  DWORD signer_index_ = 0;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_LAST_VERIFIED_MESSAGE_H
