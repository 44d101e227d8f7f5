#include "primitives/key_generation.h"

#include <cstddef>
#include <cstring>

#include "platform/owners.h"
#include "platform/secure_wipe.h"
#include "primitives/cipher_codes.h"

namespace qlsign::primitives {
namespace {

using platform::ScopedHCRYPTKEY;
using platform::ScopedHCRYPTPROV;

// The platform's plaintext key record as it is exported: BLOBHEADER, key length, key bytes.
struct ExportedKeyRecord {
  BLOBHEADER header{};
  DWORD keyLength = 0;
  BYTE keyArea[2048]{};

  ExportedKeyRecord() noexcept = default;
  ExportedKeyRecord(const ExportedKeyRecord&) = delete;
  ExportedKeyRecord& operator=(const ExportedKeyRecord&) = delete;
  ~ExportedKeyRecord() { platform::SecureWipe(this, sizeof(*this)); }
};
static_assert(offsetof(ExportedKeyRecord, keyArea) == 12, "the platform's record layout");

[[nodiscard]] BOOL AcquireVerifyContext(ScopedHCRYPTPROV& context) {
  HCRYPTPROV acquired = 0;
  const BOOL result =
      CryptAcquireContextW(&acquired, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT);
  if (result == TRUE) context.reset(acquired);
  return result;
}

[[nodiscard]] BOOL GenerateKey(HCRYPTPROV context, ALG_ID algorithmId, ScopedHCRYPTKEY& key) {
  HCRYPTKEY generated = 0;
  // The upper half of the flags is 0: the provider's default length for the algorithm.
  const BOOL result = CryptGenKey(context, algorithmId, CRYPT_EXPORTABLE, &generated);
  if (result == TRUE) key.reset(generated);
  return result;
}

}  // namespace

BOOL GenKey(std::int32_t cipher, std::uint8_t* keyOut, DWORD* keyOutLen) {
  if (keyOut == nullptr || keyOutLen == nullptr) return FALSE;
  const ALG_ID algorithmId = CipherParametersOf(cipher).algorithmId;

  // Declared in reverse order of release: the key goes before its context.
  ScopedHCRYPTPROV context;
  if (const BOOL acquired = AcquireVerifyContext(context); acquired != TRUE) return acquired;
  ScopedHCRYPTKEY key;
  if (const BOOL generated = GenerateKey(context.get(), algorithmId, key); generated != TRUE) {
    return generated;
  }
  const BOOL sized = CryptExportKey(key.get(), 0, PLAINTEXTKEYBLOB, 0, nullptr, keyOutLen);
  if (sized != TRUE) return sized;
  // The record is the room the export gets: a provider that wants more is refused.
  if (*keyOutLen > sizeof(ExportedKeyRecord)) return FALSE;

  ExportedKeyRecord record;
  const BOOL exported = CryptExportKey(key.get(), 0, PLAINTEXTKEYBLOB, 0,
                                       reinterpret_cast<BYTE*>(&record), keyOutLen);
  if (exported != TRUE) return exported;
  // The caller promised room for the longest key of the two ciphers only.
  if (record.keyLength > kGeneratedKeyCapacity) return FALSE;
  *keyOutLen = record.keyLength;
  std::memcpy(keyOut, record.keyArea, record.keyLength);
  return exported;
}

}  // namespace qlsign::primitives
