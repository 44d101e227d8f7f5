// The check of a PKCS #7 signed message against the content the caller expects.
#ifndef QLSIGN_SIGNATURES_PKCS7_VERIFICATION_H
#define QLSIGN_SIGNATURES_PKCS7_VERIFICATION_H

#include <cstdint>

#include "platform/platform.h"

namespace qlsign::signatures {

// 1 when the message's first signer verifies with the certificate the message carries and the
// content equals `expected` exactly: the same length and the same bytes. 0 otherwise, also for
// empty content and for a negative size. `signedMessage` is only read.
std::int32_t CSPVerifySignPKCS7(const BYTE* expected, std::int32_t expectedLen,
                                const BYTE* signedMessage, std::int32_t signedMessageLen);

}  // namespace qlsign::signatures

#endif  // QLSIGN_SIGNATURES_PKCS7_VERIFICATION_H
