// CertNameToStrW and CertGetNameStringW: X.500 names and the names of certificates as text.
#include <algorithm>
#include <string>
#include <string_view>

#include "names/certificate_name_string.h"
#include "cryptoapi/certificate_services.h"
#include "cryptoapi/error_codes.h"
#include "names/name_text.h"
#include "handles/platform_error.h"
#include "names/x500_name.h"

namespace cryptoapi {

namespace {

// Copies `text` as the platform's name functions do: with no buffer (or one of no characters) the
// size needed, terminator included; otherwise at most `chars` - 1 characters and the terminator,
// and the count written, terminator included.
DWORD WriteText(std::u16string_view text, LPWSTR buffer, DWORD chars) noexcept {
  const auto needed = static_cast<DWORD>(text.size() + 1);
  if (buffer == nullptr || chars == 0) return needed;
  const DWORD written = std::min(needed, chars) - 1;
  std::copy_n(text.data(), written, buffer);
  buffer[written] = 0;
  return written + 1;
}

// Runs the body of a name function, which returns the text. A failure gives the empty text (1,
// the terminator alone) with the thread's last error set: what Wine's crypt32 answers for a name
// it cannot decode (the documentation names no failure result).
template <class Body>
DWORD RunNameFunction(LPWSTR buffer, DWORD chars, Body&& body) noexcept {
  try {
    return WriteText(body(), buffer, chars);
  } catch (...) {
    ReportCurrentException();
    return WriteText({}, buffer, chars);
  }
}

}  // namespace

}  // namespace cryptoapi

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API DWORD WINAPI CertNameToStrW(DWORD dwCertEncodingType, const CERT_NAME_BLOB* pName,
                                          DWORD dwStrType, LPWSTR psz, DWORD csz) {
  return RunNameFunction(psz, csz, [&] {
    Require(pName != nullptr, ERROR_INVALID_PARAMETER);
    return NameText(DecodeName(dwCertEncodingType, *pName), dwStrType);
  });
}

CRYPTOAPI_API DWORD WINAPI CertGetNameStringW(PCCERT_CONTEXT pCertContext, DWORD dwType,
                                              DWORD dwFlags, const void* pvTypePara,
                                              LPWSTR pszNameString, DWORD cchNameString) {
  return RunNameFunction(pszNameString, cchNameString, [&] {
    Require(pCertContext != nullptr, ERROR_INVALID_PARAMETER);
    return CertificateNameString(*pCertContext, dwType, dwFlags, pvTypePara);
  });
}

}  // extern "C"
