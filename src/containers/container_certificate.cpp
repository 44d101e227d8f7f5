#include "containers/container_certificate.h"

#include <vector>

namespace qlsign::containers {
namespace {

using platform::ScopedHCRYPTKEY;
using platform::ScopedHCRYPTPROV;
using platform::ScopedPCCERT_CONTEXT;

// The signature key; the exchange key only when there is no signature key.
[[nodiscard]] ScopedHCRYPTKEY ContainerKey(HCRYPTPROV container) {
  HCRYPTKEY key = 0;
  if (CryptGetUserKey(container, AT_SIGNATURE, &key) == TRUE) return ScopedHCRYPTKEY(key);
  key = 0;
  if (CryptGetUserKey(container, AT_KEYEXCHANGE, &key) == TRUE) return ScopedHCRYPTKEY(key);
  return ScopedHCRYPTKEY();
}

// The DER bytes stored with the key; empty when there are none.
[[nodiscard]] std::vector<BYTE> KeyCertificateBytes(HCRYPTKEY key) {
  DWORD size = 0;
  if (CryptGetKeyParam(key, KP_CERTIFICATE, nullptr, &size, 0) != TRUE || size == 0) return {};
  std::vector<BYTE> bytes(size);
  if (CryptGetKeyParam(key, KP_CERTIFICATE, bytes.data(), &size, 0) != TRUE) return {};
  bytes.resize(size);
  return bytes;
}

}  // namespace

ScopedPCCERT_CONTEXT ReadContainerCertificate(const WCHAR* containerName,
                                              const WCHAR* providerName) {
  // Declared in reverse order of release: the buffer, then the key, then the container. The key
  // goes before the context it belongs to, as a key of a released context is no longer valid.
  ScopedHCRYPTPROV container;
  HCRYPTPROV acquired = 0;
  if (CryptAcquireContextW(&acquired, containerName, providerName, PROV_RSA_FULL, 0) != TRUE) {
    return ScopedPCCERT_CONTEXT();
  }
  container.reset(acquired);
  const ScopedHCRYPTKEY key = ContainerKey(container.get());
  if (!key) return ScopedPCCERT_CONTEXT();
  const std::vector<BYTE> der = KeyCertificateBytes(key.get());
  if (der.empty()) return ScopedPCCERT_CONTEXT();
  return ScopedPCCERT_CONTEXT(CertCreateCertificateContext(
      X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size())));
}

}  // namespace qlsign::containers
