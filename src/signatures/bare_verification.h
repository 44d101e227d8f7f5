// The check of a bare RSA signature over the caller's data against the public key of a
// certificate the caller passes as DER bytes.
#ifndef QLSIGN_SIGNATURES_BARE_VERIFICATION_H
#define QLSIGN_SIGNATURES_BARE_VERIFICATION_H

#include <cstdint>

#include "platform/platform.h"

namespace qlsign::signatures {

// 1 when `signature` (most significant byte first) is the RSASSA-PKCS1-v1_5 SHA-1 signature of
// the data under the certificate's public key; 0 otherwise. `signature` is reversed in place
// before anything can fail and stays so, whatever the result; a null `signature` or a negative
// size gives 0 before anything is read or reversed. The certificate need not be in any store;
// nothing about it but its public key is examined.
std::int32_t VerifyBareSignData(const BYTE* certificate, std::int32_t certificateLen,
                                const BYTE* data, std::int32_t dataLen, BYTE* signature,
                                std::int32_t signatureLen);

}  // namespace qlsign::signatures

#endif  // QLSIGN_SIGNATURES_BARE_VERIFICATION_H
