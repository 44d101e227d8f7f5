/*
 * Finds a certificate in the personal store by its serial text and rebuilds it from its encoded
 * bytes, the store being declared before the walk that reads it and so outliving it.
 */
#include "discovery/certificate_by_serial.h"

#include "discovery/personal_store_on_provider.h"
#include "discovery/serial_match.h"
#include "platform/certificate_walk.h"

namespace qlsign::discovery {

std::int32_t FindCertificateBySerial(const WCHAR* serial,
                                     platform::ScopedPCCERT_CONTEXT& certificateOut) {
  constexpr std::int32_t kNotFound = -1;
  if (serial == nullptr) return kNotFound;
  const PersonalStoreOnProvider personal(CRYPT_VERIFYCONTEXT);
  if (!personal.opened()) return kNotFound;
  platform::CertificateWalk walk(personal.store(), platform::CertificateWalk::Step::kEnumerate);
  if (!WalkToSerialText(walk, serial)) return kNotFound;

  // A copy of the bytes, so that the context is valid after the store is closed.
  const PCCERT_CONTEXT found = walk.current();
  certificateOut.reset(CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                                    found->pbCertEncoded, found->cbCertEncoded));
  // The length is the store certificate's own, so it is returned even when no new context could be
  // made and `certificateOut` is empty.
  return static_cast<std::int32_t>(found->cbCertEncoded);
}

}  // namespace qlsign::discovery
