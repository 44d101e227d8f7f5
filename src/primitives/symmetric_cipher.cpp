#include "primitives/symmetric_cipher.h"

#include <cstring>
#include <limits>

#include "platform/owners.h"
#include "platform/wiped_buffer.h"
#include "primitives/cipher_codes.h"
#include "primitives/plaintext_key_blob.h"

namespace qlsign::primitives {
namespace {

using platform::ScopedHCRYPTKEY;
using platform::WipedBuffer;

constexpr std::uint64_t kLargestLength = std::numeric_limits<std::int32_t>::max();

[[nodiscard]] bool ArgumentsHold(const std::uint8_t* key, const std::uint8_t* data,
                                 std::int32_t dataLen, const std::uint8_t* out,
                                 const std::int32_t* outLen) {
  if (key == nullptr || out == nullptr || outLen == nullptr || dataLen < 0) return false;
  return data != nullptr || dataLen == 0;
}

// The caller's key bytes as a platform key that lives as long as `platformKey`.
[[nodiscard]] BOOL ImportRawKey(HCRYPTPROV provider, std::int32_t cipher, const std::uint8_t* key,
                                ScopedHCRYPTKEY& platformKey) {
  const PlaintextKeyBlob blob(CipherParametersOf(cipher), key);
  HCRYPTKEY imported = 0;
  const BOOL result =
      CryptImportKey(provider, blob.data(), blob.size(), 0, CRYPT_EXPORTABLE, &imported);
  if (result == TRUE) platformKey.reset(imported);
  return result;
}

// P: the smallest multiple of the block size above `dataLen`, room for a final part's padding.
// 0 for a code without a cipher (whose import the platform refuses anyway).
[[nodiscard]] std::uint64_t EncryptionCapacity(std::int32_t cipher, std::int32_t dataLen) {
  const std::uint64_t blockSize = CipherParametersOf(cipher).keyLength;
  if (blockSize == 0) return 0;
  return blockSize * (static_cast<std::uint64_t>(dataLen) / blockSize + 1);
}

// At least `dataLen` + 2 bytes, whatever the block size.
[[nodiscard]] std::uint64_t DecryptionBufferSize(std::int32_t dataLen) {
  return (static_cast<std::uint64_t>(dataLen) & ~std::uint64_t{0x0F}) + 17;
}

void Deliver(const WipedBuffer& buffer, DWORD length, std::uint8_t* out, std::int32_t* outLen) {
  std::memcpy(out, buffer.data(), length);
  *outLen = static_cast<std::int32_t>(length);
}

}  // namespace

BOOL SymmetricEncrypt(HCRYPTPROV provider, const std::uint8_t* key, std::int32_t cipher,
                      std::int32_t final, const std::uint8_t* data, std::int32_t dataLen,
                      std::uint8_t* out, std::int32_t* outLen) {
  if (!ArgumentsHold(key, data, dataLen, out, outLen)) return FALSE;
  ScopedHCRYPTKEY platformKey;
  if (const BOOL imported = ImportRawKey(provider, cipher, key, platformKey); imported != TRUE) {
    return imported;
  }
  // The ciphertext length must be reportable through `outLen`.
  const std::uint64_t capacity = EncryptionCapacity(cipher, dataLen);
  if (capacity == 0 || capacity > kLargestLength) return FALSE;

  // At most 2^31 + 1 bytes after the check above: it fits a size_t on every host.
  WipedBuffer buffer = WipedBuffer::CopyOf(data, static_cast<std::size_t>(dataLen),
                                           static_cast<std::size_t>(capacity + 1));
  if (!buffer) return FALSE;
  DWORD length = static_cast<DWORD>(dataLen);
  const BOOL encrypted = CryptEncrypt(platformKey.get(), 0, final, 0, buffer.data(), &length,
                                      static_cast<DWORD>(capacity));
  if (encrypted == TRUE) Deliver(buffer, length, out, outLen);
  return encrypted;
}

BOOL SymmetricDecrypt(HCRYPTPROV provider, const std::uint8_t* key, std::int32_t cipher,
                      std::int32_t final, const std::uint8_t* data, std::int32_t dataLen,
                      std::uint8_t* out, std::int32_t* outLen) {
  if (!ArgumentsHold(key, data, dataLen, out, outLen)) return FALSE;
  ScopedHCRYPTKEY platformKey;
  if (const BOOL imported = ImportRawKey(provider, cipher, key, platformKey); imported != TRUE) {
    return imported;
  }
  // Ciphertext comes in whole blocks: any other length is refused before the data is read, which
  // also keeps a length beyond the caller's bytes from being copied.
  const DWORD blockSize = CipherParametersOf(cipher).keyLength;
  if (blockSize == 0 || static_cast<DWORD>(dataLen) % blockSize != 0) return FALSE;

  WipedBuffer buffer = WipedBuffer::CopyOf(data, static_cast<std::size_t>(dataLen),
                                           static_cast<std::size_t>(DecryptionBufferSize(dataLen)));
  if (!buffer) return FALSE;
  DWORD length = static_cast<DWORD>(dataLen);
  const BOOL decrypted = CryptDecrypt(platformKey.get(), 0, final, 0, buffer.data(), &length);
  if (decrypted == TRUE) Deliver(buffer, length, out, outLen);
  return decrypted;
}

}  // namespace qlsign::primitives
