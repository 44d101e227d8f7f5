#include "certificates/certificate_context.h"

#include <cstddef>
#include <cstdint>

namespace cryptoapi {

CertificateContext::CertificateContext(std::shared_ptr<CertificateStore> store,
                                       CertificateStore::Member member)
    : store_(std::move(store)), member_(std::move(member)) {
  const DecodedCertificate& certificate = *member_.certificate;
  shown_.info = certificate.info();  // its pointers lead into the decoding, which the member keeps
  shown_.context = CERT_CONTEXT{
      .dwCertEncodingType = X509_ASN_ENCODING,
      .pbCertEncoded = certificate.der_data(),
      .cbCertEncoded = static_cast<DWORD>(certificate.der().size()),
      .pCertInfo = &shown_.info,
      .hCertStore = store_->handle(),
  };
}

PCCERT_CONTEXT CertificateContext::HoldingName(const CERT_NAME_BLOB* name, bool issuer) noexcept {
  const std::size_t offset =
      offsetof(Shown, info) + (issuer ? offsetof(CERT_INFO, Issuer) : offsetof(CERT_INFO, Subject));
  const auto address = reinterpret_cast<std::uintptr_t>(name);
  if (address < offset) return nullptr;
  static_assert(offsetof(Shown, context) == 0);
  return reinterpret_cast<PCCERT_CONTEXT>(address - offset);
}

}  // namespace cryptoapi
