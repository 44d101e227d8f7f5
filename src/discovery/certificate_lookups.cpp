/*
 * Each lookup refuses a null search text, opens the personal store, walks it to the first match
 * and writes the result into the caller's buffer while store and walk still exist. The two that
 * deliver encoded bytes return the full length through CopyEncoded, so a length not below the
 * buffer size tells the caller that the copy was cut. The third forms the subject's name text
 * directly in the caller's buffer.
 */
#include "discovery/certificate_lookups.h"

#include <algorithm>

#include "discovery/exchange_certificate_match.h"
#include "discovery/personal_store_on_provider.h"
#include "discovery/serial_match.h"
#include "platform/certificate_walk.h"

namespace qlsign::discovery {
namespace {

using platform::CertificateWalk;

constexpr std::int32_t kNoCertificateBySerial = 0;
constexpr std::int32_t kNotFound = -1;

// The certificate's DER length; its first bytes in `certOut`, one byte fewer than the buffer
// holds, the whole certificate only when the buffer has room for one byte more than it needs.
[[nodiscard]] std::int32_t CopyEncoded(PCCERT_CONTEXT certificate, BYTE* certOut,
                                       std::int32_t certOutSize) {
  if (certOut != nullptr && certOutSize > 1) {
    // The test above keeps the difference positive, so the cast cannot wrap. For a 300-byte
    // certificate, a size of 301 copies all 300 bytes and a size of 300 copies 299; the result is
    // 300 both times.
    const DWORD copied = std::min(static_cast<DWORD>(certOutSize - 1), certificate->cbCertEncoded);
    std::copy_n(certificate->pbCertEncoded, copied, certOut);
  }
  return static_cast<std::int32_t>(certificate->cbCertEncoded);
}

}  // namespace

std::int32_t GetUserCertBySerialNum(const WCHAR* serial, BYTE* certOut, std::int32_t certOutSize) {
  if (serial == nullptr) return kNoCertificateBySerial;
  const PersonalStoreOnProvider personal(CRYPT_NEWKEYSET);
  if (!personal.opened()) return kNoCertificateBySerial;
  CertificateWalk walk(personal.store(), CertificateWalk::Step::kFindAny);
  if (!WalkToSerialText(walk, serial)) return kNoCertificateBySerial;
  return CopyEncoded(walk.current(), certOut, certOutSize);
}

std::int32_t GetUserCertSubject(const WCHAR* serial, WCHAR* subjectOut,
                                std::int32_t subjectOutChars) {
  if (serial == nullptr) return kNotFound;
  const PersonalStoreOnProvider personal(CRYPT_NEWKEYSET);
  if (!personal.opened()) return kNotFound;
  CertificateWalk walk(personal.store(), CertificateWalk::Step::kEnumerate);
  if (!WalkToSerialText(walk, serial)) return kNotFound;
  if (subjectOut == nullptr || subjectOutChars < 1) return 0;
  // The count includes the terminator; 0 means that no text was formed.
  const DWORD formed =
      CertNameToStrW(X509_ASN_ENCODING, &walk.current()->pCertInfo->Subject, CERT_X500_NAME_STR,
                     subjectOut, static_cast<DWORD>(subjectOutChars));
  // A formed text "CN=A" counts 5 and gives 4. Without the test for 0, the unsigned subtraction
  // would wrap and come back as -1, the value of kNotFound.
  return formed == 0 ? 0 : static_cast<std::int32_t>(formed - 1);
}

std::int32_t GetUserExchangeCertBySubject(const WCHAR* subject, BYTE* certOut,
                                          std::int32_t certOutSize) {
  if (subject == nullptr) return kNotFound;
  const PersonalStoreOnProvider personal(CRYPT_NEWKEYSET);
  if (!personal.opened()) return kNotFound;
  CertificateWalk walk(personal.store(), CertificateWalk::Step::kEnumerate);
  while (walk.Next()) {
    if (IsExchangeCertificateOf(walk.current(), subject)) {
      return CopyEncoded(walk.current(), certOut, certOutSize);
    }
  }
  return kNotFound;
}

}  // namespace qlsign::discovery
