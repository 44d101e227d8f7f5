/*
 * Reads a certificate's key provider info and copies it into a KeyLocation that stands on its own.
 */
#include "key_location.h"

#include <vector>

namespace qlsign::tool {
namespace {

std::optional<WideText> Copy(LPCWSTR text) {
  if (text == nullptr) return std::nullopt;
  return WideText(reinterpret_cast<const CSP_WCHAR*>(text));
}

}  // namespace

std::optional<KeyLocation> KeyLocationOf(PCCERT_CONTEXT certificate) {
  DWORD size = 0;
  // Called without a buffer, this yields the block's size; the second call fills the block.
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) {
    return std::nullopt;
  }
  std::vector<BYTE> block(size);
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, block.data(),
                                         &size)) {
    return std::nullopt;
  }
  const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(block.data());
  // The names in `info` point into `block`, which is freed on return, so both are copied here.
  return KeyLocation{Copy(info->pwszContainerName), Copy(info->pwszProvName), info->dwProvType,
                     info->dwFlags, info->dwKeySpec};
}

}  // namespace qlsign::tool
