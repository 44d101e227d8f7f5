// Key identifiers: the SHA-1 of a public key in its encoded form, as certificates carry it in the
// BIT STRING of their SubjectPublicKeyInfo (for RSA the DER of RSAPublicKey). This is the usual
// subject key identifier (RFC 5280 section 4.2.1.2, method 1), which the platform reads as a
// certificate's CERT_KEY_IDENTIFIER_PROP_ID; so a certificate and the container key it belongs to
// meet on the same 20 bytes.
#ifndef CRYPTOAPI_SRC_KEY_IDENTIFIER_H
#define CRYPTOAPI_SRC_KEY_IDENTIFIER_H

#include <array>
#include <span>

#include <openssl/evp.h>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

inline constexpr std::size_t kKeyIdentifierSize = 20;  // SHA-1
using KeyIdentifier = std::array<BYTE, kKeyIdentifierSize>;

// The identifier of the encoded public key `encoded_public_key` (the BIT STRING's contents).
[[nodiscard]] KeyIdentifier KeyIdentifierOfEncodedKey(std::span<const BYTE> encoded_public_key);

// The identifier of the public half of `key`, an RSA key (NTE_BAD_KEY for any other key).
[[nodiscard]] KeyIdentifier KeyIdentifierOfKey(const EVP_PKEY* key);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_KEY_IDENTIFIER_H
