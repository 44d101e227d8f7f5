/*
 * Steps through a store's certificates, holding one context at most.
 */
#include "platform/certificate_walk.h"

namespace qlsign::platform {

CertificateWalk::~CertificateWalk() {
  if (current_ != nullptr) CertFreeCertificateContext(current_);
}

bool CertificateWalk::Next() noexcept {
  if (step_ == Step::kEnumerate) {
    current_ = CertEnumCertificatesInStore(store_, current_);
  } else {
    current_ = CertFindCertificateInStore(store_, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                          CERT_FIND_ANY, nullptr, current_);
  }
  // After false, a further call would start over at the first certificate, since a null context
  // asks for it.
  return current_ != nullptr;
}

}  // namespace qlsign::platform
