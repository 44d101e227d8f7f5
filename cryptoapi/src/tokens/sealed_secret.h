// Secrets sealed to an RSA public key: a fresh AES-256 key encrypts the secret (AES-256-GCM) and
// is itself encrypted to the public key with RSA-OAEP (SHA-256). Anyone may seal; only the holder
// of the private key opens. A token seals each new private key to its wrapping key this way, so
// keys can be added to it without its PIN.
//   sealed: length-prefixed RSA-OAEP block, then the AES-256-GCM nonce, ciphertext and tag
#ifndef CRYPTOAPI_SRC_SEALED_SECRET_H
#define CRYPTOAPI_SRC_SEALED_SECRET_H

#include <span>
#include <vector>

#include <openssl/evp.h>

#include "cryptoapi/windows_types.h"
#include "keys/secret_bytes.h"

namespace cryptoapi {

// `label` binds the sealed bytes to their use; the same label must open them.
[[nodiscard]] std::vector<BYTE> SealSecret(const EVP_PKEY* public_key, std::span<const BYTE> secret,
                                           std::span<const BYTE> label);

// The secret; NTE_BAD_DATA when `sealed` was not sealed to this key with this label, or changed.
[[nodiscard]] SecretBytes OpenSealedSecret(const EVP_PKEY* private_key,
                                           std::span<const BYTE> sealed,
                                           std::span<const BYTE> label);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_SEALED_SECRET_H
