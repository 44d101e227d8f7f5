#include "discovery/signing_certificate_list.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "discovery/personal_store_on_provider.h"
#include "discovery/serial_match.h"
#include "platform/certificate_walk.h"
#include "platform/owners.h"
#include "text/certificate_list.h"
#include "text/issuer_pattern.h"
#include "text/key_usage.h"
#include "text/serial_text.h"

namespace qlsign::discovery {
namespace {

using platform::CertificateWalk;

constexpr std::size_t kCommonNameChars = 260;
constexpr char kCommonNameOid[] = "2.5.4.3";

using CommonNameBuffer = std::array<WCHAR, kCommonNameChars>;

// The common name text of the subject (flags 0) or the issuer (CERT_NAME_ISSUER_FLAG) in a
// cleared buffer; false when the platform reports no text at all.
[[nodiscard]] bool FormCommonName(PCCERT_CONTEXT certificate, DWORD flags,
                                  CommonNameBuffer& buffer) {
  buffer.fill(0);
  return CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, flags,
                            const_cast<char*>(kCommonNameOid), buffer.data(),
                            kCommonNameChars) != 0;
}

void AppendIfListed(PCCERT_CONTEXT certificate, const WCHAR* issuerPattern,
                    text::CertificateList& list) {
  if (!text::IsSigningCertificate(text::KeyUsageByte(certificate->pCertInfo))) return;

  CommonNameBuffer subject;
  bool listed = FormCommonName(certificate, 0, subject) &&
                text::IssuerPatternAccepts(issuerPattern, subject.data());
  if (!listed) {
    CommonNameBuffer issuer;
    listed = FormCommonName(certificate, CERT_NAME_ISSUER_FLAG, issuer) &&
             text::IssuerPatternAccepts(issuerPattern, issuer.data());
  }
  if (!listed) return;

  // A serial text longer than the working buffer holds is passed over.
  std::array<WCHAR, kWorkingSerialChars> serial;
  if (text::WriteSerialText(certificate, serial.data(), serial.size()) == nullptr) return;
  list.Append(subject.data(), serial.data());
}

}  // namespace

WCHAR* GetMyCertList(const WCHAR* issuerPattern, WCHAR* listOut) {
  if (listOut == nullptr) return nullptr;
  listOut[0] = 0;

  // Declared in reverse order of release: the store, then the list, then the provider.
  platform::ScopedHCRYPTPROV provider;
  HCRYPTPROV acquired = 0;
  if (CryptAcquireContextW(&acquired, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) !=
      TRUE) {
    return nullptr;
  }
  provider.reset(acquired);
  text::CertificateList list;
  const platform::ScopedForceClosedHCERTSTORE store = OpenPersonalStore(provider.get());
  if (!store) return nullptr;

  {
    CertificateWalk walk(store.get(), CertificateWalk::Step::kFindAny);
    while (walk.Next()) AppendIfListed(walk.current(), issuerPattern, list);
  }
  if (list.empty()) return nullptr;
  const text::WideString& whole = list.text();
  std::copy(whole.c_str(), whole.c_str() + whole.size() + 1, listOut);
  return listOut;
}

}  // namespace qlsign::discovery
