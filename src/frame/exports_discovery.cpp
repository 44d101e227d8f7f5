// Entry points of certificate discovery: the first signing certificate by issuer, their count,
// the list of signing certificates, and the user's choice in the selection dialog.
#include <type_traits>

#include "QLSignCsp.h"
#include "discovery/certificate_dialog.h"
#include "discovery/issuer_selection.h"
#include "discovery/signing_certificate_list.h"
#include "frame/barrier.h"

using qlsign::frame::Barrier;
namespace discovery = qlsign::discovery;

// The boundary's wide character is the platform's on both hosts, so texts pass unchanged.
static_assert(std::is_same_v<CSP_WCHAR, WCHAR>);

extern "C" {

CSP_API CSP_WCHAR* CSP_CALL CSP_SelectFirstCertForIssuer(const CSP_WCHAR* issuerPattern,
                                                         CSP_WCHAR* serialOut,
                                                         int32_t serialOutChars) {
  return Barrier<CSP_WCHAR*>(nullptr, [&] {
    return discovery::SelectFirstCertForIssuer(issuerPattern, serialOut, serialOutChars);
  });
}

CSP_API int32_t CSP_CALL CSP_GetCertCountForIssuerFromMy(const CSP_WCHAR* issuerPattern) {
  return Barrier(0, [&] { return discovery::GetCertCountForIssuerFromMy(issuerPattern); });
}

CSP_API CSP_WCHAR* CSP_CALL CSP_GetMyCertList(const CSP_WCHAR* issuerPattern, CSP_WCHAR* listOut) {
  return Barrier<CSP_WCHAR*>(nullptr,
                             [&] { return discovery::GetMyCertList(issuerPattern, listOut); });
}

CSP_API CSP_WCHAR* CSP_CALL CSP_SelectCertForIssuerDialog(CSP_HWND parentWindow,
                                                          const CSP_WCHAR* issuerPattern,
                                                          CSP_WCHAR* serialOut,
                                                          int32_t serialOutChars) {
  return Barrier(discovery::EmptyDialogResult(), [&] {
    return discovery::SelectCertForIssuerDialog(parentWindow, issuerPattern, serialOut,
                                                serialOutChars);
  });
}

}  // extern "C"
