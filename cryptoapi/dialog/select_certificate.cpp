// CertSelectCertificateW: the certificates of the caller's stores that its filter admits, listed
// on the controlling terminal for the user to choose one.
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <cryptoapi.h>

#include "controlling_terminal.h"
#include "offered_certificate.h"
#include "terminal_chooser.h"

namespace cryptoapi::dialog {
namespace {

struct FreeContext {
  void operator()(PCCERT_CONTEXT certificate) const noexcept {
    CertFreeCertificateContext(certificate);
  }
};
using OwnedContext = std::unique_ptr<std::remove_pointer_t<PCCERT_CONTEXT>, FreeContext>;

constexpr char kDefaultTitle[] = "Select a certificate";

// The record as the platform's dialog accepts it. A hook flag without a hook would have the
// platform call through a null pointer; refused here.
bool IsValid(const CERT_SELECT_STRUCT_W* select) {
  return select != nullptr && select->cbSize == sizeof(CERT_SELECT_STRUCT_W) &&
         (select->cCertStore == 0 || select->arrayCertStore != nullptr) &&
         select->cCertContext >= 1 && select->arrayCertContext != nullptr &&
         ((select->dwFlags & CSS_ENABLEHOOK) == 0 || select->pfnHook != nullptr);
}

// Every certificate of the stores, in store order, that the filter (if any) admits.
std::vector<OwnedContext> AdmittedCertificates(const CERT_SELECT_STRUCT_W& select) {
  std::vector<OwnedContext> admitted;
  for (DWORD store = 0; store < select.cCertStore; ++store) {
    for (PCCERT_CONTEXT certificate =
             CertEnumCertificatesInStore(select.arrayCertStore[store], nullptr);
         certificate != nullptr;
         certificate = CertEnumCertificatesInStore(select.arrayCertStore[store], certificate)) {
      if (select.pfnFilter != nullptr &&
          select.pfnFilter(certificate, select.lCustData, 0, 0) == FALSE) {
        continue;
      }
      admitted.emplace_back(CertDuplicateCertificateContext(certificate));
    }
  }
  return admitted;
}

BOOL Select(CERT_SELECT_STRUCT_W& select) {
  std::optional<ControllingTerminal> terminal = ControllingTerminal::Open();
  if (!terminal) return FALSE;  // nobody to ask: no choice, at once

  std::vector<OwnedContext> admitted = AdmittedCertificates(select);
  std::vector<OfferedCertificate> offered;
  offered.reserve(admitted.size());
  for (const OwnedContext& certificate : admitted) {
    offered.push_back(DescribeCertificate(certificate.get()));
  }
  const std::string title = select.szTitle != nullptr && select.szTitle[0] != 0
                                ? PrintableUtf8(select.szTitle)
                                : std::string(kDefaultTitle);
  const std::optional<std::size_t> chosen = ChooseOnTerminal(*terminal, title, offered);
  if (!chosen) return FALSE;
  // Single choice: a preselected element is replaced; the caller kept its own reference to it.
  select.arrayCertContext[0] = admitted[*chosen].release();
  select.cCertContext = 1;
  return TRUE;
}

}  // namespace
}  // namespace cryptoapi::dialog

extern "C" {

CRYPTOAPI_API BOOL WINAPI CertSelectCertificateW(PCERT_SELECT_STRUCT_W pCertSelectInfo) {
  if (!cryptoapi::dialog::IsValid(pCertSelectInfo)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    return cryptoapi::dialog::Select(*pCertSelectInfo);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

}  // extern "C"
