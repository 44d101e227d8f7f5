#include "discovery/issuer_selection.h"

#include <array>
#include <cstddef>

#include "platform/certificate_walk.h"
#include "platform/owners.h"
#include "text/issuer_pattern.h"
#include "text/key_usage.h"
#include "text/serial_text.h"

namespace qlsign::discovery {
namespace {

using platform::CertificateWalk;

// Where the issuer's name text is formed; a longer name is cut to the buffer.
constexpr std::size_t kSelectionNameChars = 512;
constexpr std::size_t kCountNameChars = 1024;

// The three tests in their order: the issuer's name text can be formed, the pattern accepts it,
// and the certificate is a signing certificate.
template <std::size_t kNameChars>
[[nodiscard]] bool Qualifies(PCCERT_CONTEXT certificate, const WCHAR* issuerPattern) {
  // Not cleared: the platform ends the text it forms with a terminator, and a walk forms one per
  // certificate.
  std::array<WCHAR, kNameChars> issuerName;
  const DWORD formed = CertNameToStrW(X509_ASN_ENCODING, &certificate->pCertInfo->Issuer,
                                      CERT_X500_NAME_STR, issuerName.data(), kNameChars);
  if (formed == 0) return false;
  if (!text::IssuerPatternAccepts(issuerPattern, issuerName.data())) return false;
  return text::IsSigningCertificate(text::KeyUsageByte(certificate->pCertInfo));
}

}  // namespace

WCHAR* SelectFirstCertForIssuer(const WCHAR* issuerPattern, WCHAR* serialOut,
                                std::int32_t serialOutChars) {
  const platform::ScopedHCERTSTORE store(CertOpenSystemStoreW(0, platform::kPersonalStoreName));
  if (!store) return nullptr;
  CertificateWalk walk(store.get(), CertificateWalk::Step::kEnumerate);
  while (walk.Next()) {
    if (!Qualifies<kSelectionNameChars>(walk.current(), issuerPattern)) continue;
    // The walk ends at the first qualifying certificate, whether its serial text fits or not.
    if (serialOutChars <= 0) return nullptr;
    return text::WriteSerialText(walk.current(), serialOut,
                                 static_cast<std::size_t>(serialOutChars));
  }
  return nullptr;
}

std::int32_t GetCertCountForIssuerFromMy(const WCHAR* issuerPattern) {
  const platform::ScopedForceClosedHCERTSTORE store(
      CertOpenSystemStoreW(0, platform::kPersonalStoreName));
  if (!store) return 0;
  std::int32_t count = 0;
  CertificateWalk walk(store.get(), CertificateWalk::Step::kEnumerate);
  while (walk.Next()) {
    if (Qualifies<kCountNameChars>(walk.current(), issuerPattern)) ++count;
  }
  return count;
}

}  // namespace qlsign::discovery
