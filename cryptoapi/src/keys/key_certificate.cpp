/*
 * Copies a DER certificate whose size comes from its own header, and accepts it only when its
 * public key has the same identifier as the given key.
 */
#include "keys/key_certificate.h"

#include <algorithm>
#include <span>

#include "certificates/certificate_decoder.h"
#include "cryptoapi/error_codes.h"
#include "keys/key_identifier.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

constexpr BYTE kSequenceTag = 0x30;
constexpr BYTE kLongLengthForm = 0x80;
constexpr DWORD kMaxLengthBytes = 3;  // enough for kMaxKeyCertificateSize

// The length of the element at `der`, header included, reading only the header's bytes.
DWORD ElementLength(const BYTE* der) {
  Require(der[0] == kSequenceTag, NTE_BAD_DATA);
  // Short form: the second byte is the content length itself, so 30 05 gives 7 with the header.
  if ((der[1] & kLongLengthForm) == 0) return 2 + DWORD{der[1]};
  const DWORD length_bytes = der[1] & ~kLongLengthForm;
  Require(length_bytes >= 1 && length_bytes <= kMaxLengthBytes, NTE_BAD_DATA);
  DWORD content = 0;
  for (DWORD i = 0; i < length_bytes; ++i) {
    // The length bytes come most significant first: 30 82 03 10 has two of them, giving 0x310, or
    // 784, and 788 in all.
    content = (content << 8) | der[2 + i];
    Require(content <= kMaxKeyCertificateSize, NTE_BAD_DATA);
  }
  return 2 + length_bytes + content;
}

}  // namespace

std::vector<BYTE> ReadKeyCertificate(const BYTE* der, const EVP_PKEY* key) {
  const DWORD length = ElementLength(der);
  // The limit is applied again because the header now counts too.
  Require(length <= kMaxKeyCertificateSize, NTE_BAD_DATA);
  std::vector<BYTE> certificate(der, der + length);
  const KeyIdentifier expected = KeyIdentifierOfKey(key);
  try {
    const DecodedCertificate decoded(SharedBytes::Copy(certificate));
    const CRYPT_BIT_BLOB& public_key = decoded.info().SubjectPublicKeyInfo.PublicKey;
    const KeyIdentifier found =
        KeyIdentifierOfEncodedKey(std::span<const BYTE>(public_key.pbData, public_key.cbData));
    Require(found == expected, NTE_BAD_DATA);
  } catch (const PlatformError&) {
    // Whatever platform error decoding or comparing raised, the caller sees only NTE_BAD_DATA.
    throw PlatformError(NTE_BAD_DATA);
  }
  return certificate;
}

}  // namespace cryptoapi
