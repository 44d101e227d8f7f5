// CERT_KEY_IDENTIFIER_PROP_ID of a certificate: the value of its subject key identifier extension
// when it has one, else the SHA-1 of its public key (key_identifier.h).
#ifndef CRYPTOAPI_SRC_CERTIFICATE_KEY_IDENTIFIER_H
#define CRYPTOAPI_SRC_CERTIFICATE_KEY_IDENTIFIER_H

#include <vector>

#include "certificates/certificate_decoder.h"

namespace cryptoapi {

// An extension value that is no OCTET STRING fails with the DER reader's codes.
[[nodiscard]] std::vector<BYTE> CertificateKeyIdentifier(const DecodedCertificate& certificate);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_CERTIFICATE_KEY_IDENTIFIER_H
