// Entry points of certificate discovery: the first signing certificate by issuer, their count,
// and the list of signing certificates.
#include "QLSignCsp.h"
#include "discovery/issuer_selection.h"
#include "discovery/signing_certificate_list.h"
#include "frame/barrier.h"

using qlsign::frame::Barrier;
namespace discovery = qlsign::discovery;

namespace {

// The boundary's wide character is the platform's WCHAR on both hosts.
const WCHAR* PlatformText(const CSP_WCHAR* text) {
  return reinterpret_cast<const WCHAR*>(text);
}
WCHAR* PlatformText(CSP_WCHAR* text) {
  return reinterpret_cast<WCHAR*>(text);
}
CSP_WCHAR* BoundaryText(WCHAR* text) {
  return reinterpret_cast<CSP_WCHAR*>(text);
}

}  // namespace

extern "C" {

CSP_API CSP_WCHAR* CSP_CALL CSP_SelectFirstCertForIssuer(const CSP_WCHAR* issuerPattern,
                                                         CSP_WCHAR* serialOut,
                                                         int32_t serialOutChars) {
  return Barrier<CSP_WCHAR*>(nullptr, [&] {
    return BoundaryText(discovery::SelectFirstCertForIssuer(
        PlatformText(issuerPattern), PlatformText(serialOut), serialOutChars));
  });
}

CSP_API int32_t CSP_CALL CSP_GetCertCountForIssuerFromMy(const CSP_WCHAR* issuerPattern) {
  return Barrier(
      0, [&] { return discovery::GetCertCountForIssuerFromMy(PlatformText(issuerPattern)); });
}

CSP_API CSP_WCHAR* CSP_CALL CSP_GetMyCertList(const CSP_WCHAR* issuerPattern, CSP_WCHAR* listOut) {
  return Barrier<CSP_WCHAR*>(nullptr, [&] {
    return BoundaryText(
        discovery::GetMyCertList(PlatformText(issuerPattern), PlatformText(listOut)));
  });
}

}  // extern "C"
