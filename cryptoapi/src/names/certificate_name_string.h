// The texts CertGetNameString gives for a certificate: each name type read from the subject (or,
// with CERT_NAME_ISSUER_FLAG, the issuer), its alternative-name extension and the certificate's
// friendly name, with the platform's fallbacks from one to the other.
#ifndef CRYPTOAPI_SRC_CERTIFICATE_NAME_STRING_H
#define CRYPTOAPI_SRC_CERTIFICATE_NAME_STRING_H

#include <string>

#include "cryptoapi/certificate_services.h"

namespace cryptoapi {

// The text of name type `type` (CERT_NAME_EMAIL_TYPE ... CERT_NAME_UPN_TYPE); the empty text
// where the certificate has no such name. `type_para` is what the type takes: the
// CERT_*_NAME_STR type for CERT_NAME_RDN_TYPE (a DWORD), the attribute's dotted object identifier
// for CERT_NAME_ATTR_TYPE. Throws PlatformError with E_INVALIDARG for a type the platform does
// not know, and with the DER reader's codes for names or extensions that cannot be read.
std::u16string CertificateNameString(const CERT_CONTEXT& certificate, DWORD type, DWORD flags,
                                     const void* type_para);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_CERTIFICATE_NAME_STRING_H
