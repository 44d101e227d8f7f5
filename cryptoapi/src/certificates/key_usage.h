// The intended key usage of a certificate, as the platform finds it among the extensions of the
// decoded certificate.
#ifndef CRYPTOAPI_SRC_KEY_USAGE_H
#define CRYPTOAPI_SRC_KEY_USAGE_H

#include <optional>
#include <span>

#include "cryptoapi/certificate_services.h"

namespace cryptoapi {

// The bytes of the key-usage BIT STRING (first byte: digitalSignature 0x80 ... encipherOnly 0x01),
// from the key-usage extension, else from the intended usage of the older key-attributes
// extension; nothing when neither is there. The bytes point into the extension's value. Throws
// PlatformError with the decoder's code (CRYPT_E_ASN1_BADTAG, CRYPT_E_ASN1_EOD, ...) for an
// extension value that cannot be read.
std::optional<std::span<const BYTE>> IntendedKeyUsage(const CERT_INFO& info);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_KEY_USAGE_H
