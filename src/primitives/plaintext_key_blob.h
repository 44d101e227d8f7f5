// The 44-byte plaintext key record through which a raw key reaches the platform.
#ifndef QLSIGN_PRIMITIVES_PLAINTEXT_KEY_BLOB_H
#define QLSIGN_PRIMITIVES_PLAINTEXT_KEY_BLOB_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "primitives/cipher_codes.h"

namespace qlsign::primitives {

// BLOBHEADER (8 bytes), the key length (4 bytes, little-endian) and a 32-byte key area.
inline constexpr std::size_t kPlaintextKeyBlobSize = 44;
inline constexpr std::size_t kKeyBlobHeadSize = 12;

class PlaintextKeyBlob {
 public:
  // The first `parameters.keyLength` bytes of `key`, then one zero byte; the record is wiped
  // when it goes out of scope.
  PlaintextKeyBlob(const CipherParameters& parameters, const std::uint8_t* key) noexcept;
  PlaintextKeyBlob(const PlaintextKeyBlob&) = delete;
  PlaintextKeyBlob& operator=(const PlaintextKeyBlob&) = delete;
  ~PlaintextKeyBlob();

  [[nodiscard]] const BYTE* data() const noexcept { return bytes_.data(); }
  [[nodiscard]] static constexpr DWORD size() noexcept { return kPlaintextKeyBlobSize; }

 private:
  std::array<BYTE, kPlaintextKeyBlobSize> bytes_{};
};

}  // namespace qlsign::primitives

#endif  // QLSIGN_PRIMITIVES_PLAINTEXT_KEY_BLOB_H
