// CertNameToStrW and CertGetNameStringW: X.500 names and the names of certificates as text.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "certificates/context_registry.h"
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
    return WriteText(*body(), buffer, chars);
  } catch (...) {
    ReportCurrentException();
    return WriteText({}, buffer, chars);
  }
}

// The text of `name` in `str_type`, kept with the certificate when `name` is the issuer or
// subject blob of one that a live context shows: a walk that forms every certificate's issuer
// text forms each once while the store is unchanged.
std::shared_ptr<const std::u16string> NameToStr(DWORD encoding_type, const CERT_NAME_BLOB& name,
                                                DWORD str_type) {
  const auto form = [&] { return NameText(DecodeName(encoding_type, name), str_type); };
  const ContextRegistry::NamedBy shown = ContextRegistry::Instance().CertificateNamedBy(&name);
  if (shown.certificate == nullptr) return std::make_shared<const std::u16string>(form());
  RequireNameEncoding(encoding_type);
  return shown.certificate->texts().Text(
      CertificateTexts::Request{.type = CertificateTexts::kNameToStrType,
                                .flags = shown.issuer ? DWORD{CERT_NAME_ISSUER_FLAG} : 0,
                                .str_type = str_type,
                                .attribute = {}},
      form);
}

// What a CertGetNameString text is asked with, as the certificate keeps it; nothing for the
// friendly name, which is a property of the store and may change under the same bytes.
std::optional<CertificateTexts::Request> NameStringRequest(DWORD type, DWORD flags,
                                                           const void* type_para) noexcept {
  CertificateTexts::Request request{.type = type, .flags = flags, .str_type = 0, .attribute = {}};
  switch (type) {
    case CERT_NAME_FRIENDLY_DISPLAY_TYPE:
      return std::nullopt;
    case CERT_NAME_RDN_TYPE:
      if (type_para != nullptr) request.str_type = *static_cast<const DWORD*>(type_para);
      return request;
    case CERT_NAME_ATTR_TYPE:
      if (type_para != nullptr) request.attribute = static_cast<const char*>(type_para);
      return request;
    default:
      return request;  // the other types take no parameter
  }
}

std::shared_ptr<const std::u16string> NameString(const CERT_CONTEXT& certificate, DWORD type,
                                                 DWORD flags, const void* type_para) {
  const auto form = [&] { return CertificateNameString(certificate, type, flags, type_para); };
  const std::optional<CertificateTexts::Request> request =
      NameStringRequest(type, flags, type_para);
  const std::shared_ptr<CertificateContext> context =
      request ? ContextRegistry::Instance().Find(&certificate) : nullptr;
  // A context of ours whose CERT_INFO is still its own (callers must not point it elsewhere).
  if (context == nullptr || certificate.pCertInfo != context->get()->pCertInfo) {
    return std::make_shared<const std::u16string>(form());
  }
  return context->certificate()->texts().Text(*request, form);
}

}  // namespace

}  // namespace cryptoapi

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API DWORD WINAPI CertNameToStrW(DWORD dwCertEncodingType, const CERT_NAME_BLOB* pName,
                                          DWORD dwStrType, LPWSTR psz, DWORD csz) {
  return RunNameFunction(psz, csz, [&] {
    Require(pName != nullptr, ERROR_INVALID_PARAMETER);
    return NameToStr(dwCertEncodingType, *pName, dwStrType);
  });
}

CRYPTOAPI_API DWORD WINAPI CertGetNameStringW(PCCERT_CONTEXT pCertContext, DWORD dwType,
                                              DWORD dwFlags, const void* pvTypePara,
                                              LPWSTR pszNameString, DWORD cchNameString) {
  return RunNameFunction(pszNameString, cchNameString, [&] {
    Require(pCertContext != nullptr, ERROR_INVALID_PARAMETER);
    return NameString(*pCertContext, dwType, dwFlags, pvTypePara);
  });
}

}  // extern "C"
