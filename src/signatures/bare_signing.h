// A bare RSA signature (RSASSA-PKCS1-v1_5 over SHA-1) of the caller's data, made with the key of
// the personal-store certificate that a serial text names.
#ifndef QLSIGN_SIGNATURES_BARE_SIGNING_H
#define QLSIGN_SIGNATURES_BARE_SIGNING_H

#include <cstdint>

#include "platform/platform.h"

namespace qlsign::signatures {

// The signature's length, with the signature in `signatureOut` most significant byte first, as
// long as the key's modulus. A null `signatureOut` only asks for the length. 0 when `serial` is
// null, a size is negative, no certificate carries the serial text, its private key cannot be
// had, hashing fails or `signatureOut` is smaller than the signature.
std::int32_t BareSignData(const WCHAR* serial, const BYTE* data, std::int32_t dataLen,
                          BYTE* signatureOut, std::int32_t signatureOutSize);

}  // namespace qlsign::signatures

#endif  // QLSIGN_SIGNATURES_BARE_SIGNING_H
