// The algorithms of signed messages: the digests a signer may use (SHA-1, SHA-256, SHA-384,
// SHA-512 and MD5, by their object identifiers), the RSA signature algorithms that go with them,
// and digests of message parts.
#ifndef CRYPTOAPI_SRC_MESSAGE_ALGORITHMS_H
#define CRYPTOAPI_SRC_MESSAGE_ALGORITHMS_H

#include <span>
#include <vector>

#include "cryptoapi/windows_types.h"
#include "hashes/hash_algorithms.h"

namespace cryptoapi {

struct MessageDigestAlgorithm {
  int nid;                // OpenSSL's object of the digest
  int rsa_signature_nid;  // <digest>WithRSAEncryption
  HashAlgorithm hash;
};

// By the dotted object identifier a caller names: CRYPT_E_UNKNOWN_ALGO for any other.
[[nodiscard]] MessageDigestAlgorithm FindMessageDigestAlgorithm(const char* object_id);
// By the content octets of an OBJECT IDENTIFIER in a message: CRYPT_E_UNKNOWN_ALGO for any other.
[[nodiscard]] MessageDigestAlgorithm FindMessageDigestAlgorithm(
    std::span<const BYTE> encoded_object_id);

// Whether the content octets of an OBJECT IDENTIFIER name OpenSSL's object `nid`.
[[nodiscard]] bool IsObject(std::span<const BYTE> encoded_object_id, int nid);

// Whether a signer's digest encryption algorithm is RSA for digests of `algorithm`: rsaEncryption,
// as the platform writes it, a <digest>WithRSAEncryption, or an identifier left empty or out
// (`encoded_object_id` empty).
[[nodiscard]] bool IsRsaSignatureFor(std::span<const BYTE> encoded_object_id,
                                     const MessageDigestAlgorithm& algorithm);

// The digest of `pieces`, in order, as if they were one.
[[nodiscard]] std::vector<BYTE> DigestOf(const HashAlgorithm& algorithm,
                                         std::span<const std::span<const BYTE>> pieces);
[[nodiscard]] std::vector<BYTE> DigestOf(const HashAlgorithm& algorithm,
                                         std::span<const BYTE> bytes);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_MESSAGE_ALGORITHMS_H
