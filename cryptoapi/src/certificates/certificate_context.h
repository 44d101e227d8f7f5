// What a PCCERT_CONTEXT points at: the platform's CERT_CONTEXT for one member of a store. The
// context keeps its store alive (so a store closed without the force flag lives on while contexts
// of it are open, as on the platform) and its decoded certificate.
#ifndef CRYPTOAPI_SRC_CERTIFICATE_CONTEXT_H
#define CRYPTOAPI_SRC_CERTIFICATE_CONTEXT_H

#include <memory>

#include "stores/certificate_store.h"
#include "cryptoapi/certificate_services.h"

namespace cryptoapi {

class CertificateContext {
 public:
  CertificateContext(std::shared_ptr<CertificateStore> store, CertificateStore::Member member);
  CertificateContext(const CertificateContext&) = delete;
  CertificateContext& operator=(const CertificateContext&) = delete;

  [[nodiscard]] PCCERT_CONTEXT get() const noexcept { return &context_; }
  [[nodiscard]] CertificateStore& store() const noexcept { return *store_; }
  [[nodiscard]] std::uint64_t id() const noexcept { return member_.id; }
  [[nodiscard]] const std::shared_ptr<const DecodedCertificate>& certificate() const noexcept {
    return member_.certificate;
  }

 private:
  std::shared_ptr<CertificateStore> store_;
  CertificateStore::Member member_;
  CERT_CONTEXT context_{};
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_CERTIFICATE_CONTEXT_H
