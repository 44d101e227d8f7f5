#include "text/key_usage.h"

namespace qlsign::text {

BYTE KeyUsageByte(const CERT_INFO* certificateInfo) noexcept {
  BYTE keyUsage = 0;
  // On failure the platform leaves the byte as it was given: zero.
  CertGetIntendedKeyUsage(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                          const_cast<CERT_INFO*>(certificateInfo), &keyUsage, 1);
  return keyUsage;
}

}  // namespace qlsign::text
