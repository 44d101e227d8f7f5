// A PKCS #7 signed message over the caller's data, made with the key of the personal-store
// certificate that a serial text names.
#ifndef QLSIGN_SIGNATURES_PKCS7_SIGNING_H
#define QLSIGN_SIGNATURES_PKCS7_SIGNING_H

#include <cstdint>

#include "platform/platform.h"

namespace qlsign::signatures {

// The DER message (SHA-1, the data attached, the signer's certificate inside, no authenticated
// attributes) in `signedOut` and its length, which is below `signedOutSize`. When the message
// needs `signedOutSize` bytes or more, nothing is written and the result is its size + 1. 0 when
// `serial` is null, a size is negative, the store cannot be opened, no certificate carries the
// serial text or the platform cannot make the message.
std::int32_t SignPKCS7ForSerialNum(const WCHAR* serial, const BYTE* data, std::int32_t dataLen,
                                   BYTE* signedOut, std::int32_t signedOutSize);

}  // namespace qlsign::signatures

#endif  // QLSIGN_SIGNATURES_PKCS7_SIGNING_H
