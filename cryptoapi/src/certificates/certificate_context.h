// What a PCCERT_CONTEXT points at: the platform's CERT_CONTEXT for one member of a store. The
// context keeps its store alive (so a store closed without the force flag lives on while contexts
// of it are open, as on the platform) and its decoded certificate. Its CERT_INFO is its own copy of
// the decoding's, beside the CERT_CONTEXT, so that a name blob of it leads back to the context.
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

  [[nodiscard]] PCCERT_CONTEXT get() const noexcept { return &shown_.context; }
  [[nodiscard]] CertificateStore& store() const noexcept { return *store_; }
  [[nodiscard]] std::uint64_t id() const noexcept { return member_.id; }
  [[nodiscard]] const std::shared_ptr<const DecodedCertificate>& certificate() const noexcept {
    return member_.certificate;
  }

  // The context whose CERT_INFO holds `name` as its issuer (or subject), if `name` lies in a
  // context at all: an address to look up among the live ones, never to follow before that.
  [[nodiscard]] static PCCERT_CONTEXT HoldingName(const CERT_NAME_BLOB* name, bool issuer) noexcept;

 private:
  // Standard layout, so that the offsets of its members are known.
  struct Shown {
    CERT_CONTEXT context;
    CERT_INFO info;
  };

  std::shared_ptr<CertificateStore> store_;
  CertificateStore::Member member_;
  Shown shown_{};
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_CERTIFICATE_CONTEXT_H
