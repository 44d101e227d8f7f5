#include "discovery/exchange_certificate_match.h"

#include <array>
#include <string_view>

#include "text/key_usage.h"

namespace qlsign::discovery {

bool IsExchangeCertificateOf(PCCERT_CONTEXT certificate, const WCHAR* subject) {
  constexpr DWORD kSubjectNameChars = 512;
  if (!text::IsExchangeCertificate(text::KeyUsageByte(certificate->pCertInfo))) return false;
  std::array<WCHAR, kSubjectNameChars> name;  // the platform ends its text with a terminator
  if (CertNameToStrW(X509_ASN_ENCODING, &certificate->pCertInfo->Subject, CERT_X500_NAME_STR,
                     name.data(), kSubjectNameChars) == 0) {
    return false;
  }
  return std::basic_string_view<WCHAR>(name.data()) == std::basic_string_view<WCHAR>(subject);
}

}  // namespace qlsign::discovery
