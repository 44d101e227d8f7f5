#include "discovery/certificate_dialog.h"

#include <cstddef>

#include "discovery/dialog_library.h"
#include "discovery/selection_filter.h"
#include "platform/certificate_selection.h"
#include "platform/certificate_walk.h"
#include "platform/owners.h"
#include "text/serial_text.h"

namespace qlsign::discovery {
namespace {

// Read-only memory: a caller that writes to it fails at once instead of changing it for all.
constexpr WCHAR kEmptyResult[1] = {0};

// The dialog's parameters: one store, one slot for the choice (empty: nothing preselected), the
// pattern handed through to the filter. No hook, and so no hook flag either, which would make the
// platform call an empty hook. The size is the record's on this host (68 bytes on 32-bit hosts).
CERT_SELECT_STRUCT_W DialogParameters(HWND parentWindow, const WCHAR* issuerPattern,
                                      HCERTSTORE* store, PCCERT_CONTEXT* chosen) {
  CERT_SELECT_STRUCT_W parameters{};
  parameters.cbSize = sizeof(CERT_SELECT_STRUCT_W);
  parameters.hwndParent = parentWindow;
  parameters.cCertStore = 1;
  parameters.arrayCertStore = store;
  parameters.cCertContext = 1;
  parameters.arrayCertContext = chosen;
  parameters.lCustData = reinterpret_cast<LPARAM>(issuerPattern);
  parameters.pfnFilter = &SelectionFilter;
  return parameters;
}

}  // namespace

WCHAR* EmptyDialogResult() noexcept {
  // The export hands out a non-const pointer; the text stays constant.
  return const_cast<WCHAR*>(kEmptyResult);
}

WCHAR* SelectCertForIssuerDialog(HWND parentWindow, const WCHAR* issuerPattern, WCHAR* serialOut,
                                 std::int32_t serialOutChars) noexcept {
  const HMODULE library = DialogLibrary();
  const platform::ScopedForceClosedHCERTSTORE store(
      CertOpenSystemStoreW(0, platform::kPersonalStoreName));
  if (!store || library == nullptr) return EmptyDialogResult();
  const platform::CertSelectCertificateWFunction selectCertificate =
      SelectCertificateFunction(library);
  if (selectCertificate == nullptr) return EmptyDialogResult();

  HCERTSTORE stores[1] = {store.get()};
  PCCERT_CONTEXT chosen[1] = {nullptr};
  CERT_SELECT_STRUCT_W parameters = DialogParameters(parentWindow, issuerPattern, stores, chosen);
  // Brings the owner to the top without moving or resizing it; the outcome does not matter.
  SetWindowPos(parentWindow, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
  // Modal; only the slot tells what was chosen.
  selectCertificate(&parameters);

  // Released before the store closes.
  const platform::ScopedPCCERT_CONTEXT certificate(chosen[0]);
  if (!certificate || serialOutChars <= 0) return EmptyDialogResult();
  WCHAR* const written =
      text::WriteSerialText(certificate.get(), serialOut, static_cast<std::size_t>(serialOutChars));
  return written != nullptr ? written : EmptyDialogResult();
}

}  // namespace qlsign::discovery
