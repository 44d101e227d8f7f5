// The verification of one signer of a signed message for CryptVerifyMessageSignature: the
// signer's certificate is the one of the message's certificates that its issuer and serial
// number name, the content is digested, and the signature is checked with the certificate's RSA
// public key over the content's digest or, when the signer has authenticated attributes (whose
// messageDigest must then be the content's digest), over the attributes' DER as a SET OF.
#ifndef CRYPTOAPI_SRC_MESSAGE_VERIFICATION_H
#define CRYPTOAPI_SRC_MESSAGE_VERIFICATION_H

#include <cstddef>
#include <memory>
#include <span>

#include "certificates/certificate_decoder.h"
#include "cryptoapi/windows_types.h"

namespace cryptoapi {

// What verification found: where the content lies in the message, and the signer's certificate.
struct VerifiedMessage {
  std::size_t content_offset = 0;
  std::size_t content_size = 0;
  std::shared_ptr<const DecodedCertificate> signer;
};

// Verifies the signer `signer_index` of the message that `message` begins with. Fails with
// CRYPT_E_ASN1_* for bytes that are no signed message, CRYPT_E_UNEXPECTED_MSG_TYPE for another
// kind of message, CRYPT_E_ASN1_CORRUPT for one without content (as Wine reports it),
// CRYPT_E_NO_SIGNER past the last signer, CRYPT_E_UNKNOWN_ALGO for a digest other than SHA-1,
// SHA-256, SHA-384, SHA-512 and MD5 or a signature other than RSASSA-PKCS1-v1_5, CRYPT_E_NOT_FOUND
// when the message does not carry the signer's certificate, NTE_BAD_ALGID when that has no RSA key,
// CRYPT_E_AUTH_ATTR_MISSING and CRYPT_E_HASH_VALUE for a missing or wrong messageDigest attribute,
// NTE_BAD_SIGNATURE for a signature that does not verify.
[[nodiscard]] VerifiedMessage VerifyMessage(std::span<const BYTE> message, DWORD signer_index);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_MESSAGE_VERIFICATION_H
