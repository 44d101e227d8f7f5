// CertGetIntendedKeyUsage.
#include <algorithm>
#include <optional>
#include <span>

#include "cryptoapi/certificate_services.h"
#include "cryptoapi/error_codes.h"
#include "certificates/key_usage.h"
#include "handles/last_error.h"
#include "handles/platform_error.h"

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API BOOL WINAPI CertGetIntendedKeyUsage(DWORD dwCertEncodingType,
                                                  const CERT_INFO* pCertInfo, BYTE* pbKeyUsage,
                                                  DWORD cbKeyUsage) {
  // The caller's bytes are zeroed first, so that they read 0 whenever the call fails.
  if (pbKeyUsage != nullptr) std::fill_n(pbKeyUsage, cbKeyUsage, BYTE{0});
  bool found = false;
  const BOOL read = RunEntryPoint([&] {
    Require(pCertInfo != nullptr && (pbKeyUsage != nullptr || cbKeyUsage == 0),
            ERROR_INVALID_PARAMETER);
    const std::optional<std::span<const BYTE>> usage = IntendedKeyUsage(*pCertInfo);
    if (!usage) return;
    Require((dwCertEncodingType & CERT_ENCODING_TYPE_MASK) == X509_ASN_ENCODING,
            ERROR_FILE_NOT_FOUND);
    std::copy_n(usage->begin(), std::min<std::size_t>(usage->size(), cbKeyUsage), pbKeyUsage);
    found = true;
  });
  if (!read) return FALSE;
  // A certificate without intended key usage: failure, with no error code (as the platform).
  return found ? TRUE : FailWith(ERROR_SUCCESS);
}

}  // extern "C"
