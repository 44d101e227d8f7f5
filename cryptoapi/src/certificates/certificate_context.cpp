#include "certificates/certificate_context.h"

namespace cryptoapi {

CertificateContext::CertificateContext(std::shared_ptr<CertificateStore> store,
                                       CertificateStore::Member member)
    : store_(std::move(store)), member_(std::move(member)) {
  const DecodedCertificate& certificate = *member_.certificate;
  context_ = CERT_CONTEXT{
      .dwCertEncodingType = X509_ASN_ENCODING,
      .pbCertEncoded = certificate.der_data(),
      .cbCertEncoded = static_cast<DWORD>(certificate.der().size()),
      .pCertInfo = const_cast<CERT_INFO*>(&certificate.info()),
      .hCertStore = store_->handle(),
  };
}

}  // namespace cryptoapi
