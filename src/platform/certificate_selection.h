// The platform's certificate-selection dialog: CertSelectCertificateW of "cryptdlg.dll", which
// the library looks up at run time, with its parameter record and the caller's filter.
#ifndef QLSIGN_PLATFORM_CERTIFICATE_SELECTION_H
#define QLSIGN_PLATFORM_CERTIFICATE_SELECTION_H

#include "platform/platform.h"

#ifdef _WIN32
// The toolchain has no cryptdlg.h; these follow the platform's published declarations.
typedef BOOL(WINAPI* PFNCMFILTERPROC)(PCCERT_CONTEXT pCertContext, LPARAM lCustData, DWORD dwFlags,
                                      DWORD dwDisplayWell);
typedef UINT(WINAPI* PFNCMHOOKPROC)(HWND hwndDialog, UINT message, WPARAM wParam, LPARAM lParam);

typedef struct tagCSSW {
  DWORD cbSize;
  HWND hwndParent;
  HINSTANCE hInstance;
  LPCWSTR pTemplateName;
  DWORD dwFlags;
  LPCWSTR szTitle;
  DWORD cCertStore;
  HCERTSTORE* arrayCertStore;
  LPCSTR szPurposeOid;
  DWORD cCertContext;
  PCCERT_CONTEXT* arrayCertContext;
  LPARAM lCustData;
  PFNCMHOOKPROC pfnHook;
  PFNCMFILTERPROC pfnFilter;
  LPCWSTR szHelpFileName;
  DWORD dwHelpId;
  HCRYPTPROV hprov;
} CERT_SELECT_STRUCT_W, *PCERT_SELECT_STRUCT_W;

#ifndef _WIN64
static_assert(sizeof(CERT_SELECT_STRUCT_W) == 68, "the record as 32-bit callers lay it out");
#endif
#endif  // _WIN32

namespace qlsign::platform {

// CertSelectCertificateW as GetProcAddress finds it.
using CertSelectCertificateWFunction = BOOL(WINAPI*)(PCERT_SELECT_STRUCT_W pCertSelectInfo);

inline constexpr WCHAR kCertificateDialogLibrary[] = {'c', 'r', 'y', 'p', 't', 'd', 'l',
                                                      'g', '.', 'd', 'l', 'l', 0};
inline constexpr char kSelectCertificateFunction[] = "CertSelectCertificateW";

}  // namespace qlsign::platform

#endif  // QLSIGN_PLATFORM_CERTIFICATE_SELECTION_H
