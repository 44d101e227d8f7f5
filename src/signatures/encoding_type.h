// The encoding of certificates and PKCS #7 messages in the platform's calls: DER of both kinds.
#ifndef QLSIGN_SIGNATURES_ENCODING_TYPE_H
#define QLSIGN_SIGNATURES_ENCODING_TYPE_H

#include "platform/platform.h"

namespace qlsign::signatures {

inline constexpr DWORD kEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

}  // namespace qlsign::signatures

#endif  // QLSIGN_SIGNATURES_ENCODING_TYPE_H
