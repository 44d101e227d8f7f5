// The platform's certificate-selection dialog ("cryptdlg.dll"): its parameter record, the
// caller's filter and hook, and the function, which callers look up at run time. On this platform
// the dialog module lists the certificates on the controlling terminal.
#ifndef CRYPTOAPI_CERTIFICATE_SELECTION_H
#define CRYPTOAPI_CERTIFICATE_SELECTION_H

#include "cryptoapi/certificate_services.h"
#include "cryptoapi/windows_types.h"

// dwFlags: the hook is called only with this flag.
#define CSS_ENABLEHOOK 0x00000002

// Decides whether the dialog shows a certificate (non-zero: shown).
typedef BOOL(WINAPI* PFNCMFILTERPROC)(PCCERT_CONTEXT pCertContext, LPARAM lCustData, DWORD dwFlags,
                                      DWORD dwDisplayWell);
// Sees the dialog window's messages first. There are no windows here, so it is never called.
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

#ifdef __cplusplus
extern "C" {
#endif

// Shows the certificates of the record's stores that its filter admits and lets the user choose
// one. TRUE with the chosen context (the caller's to free) in arrayCertContext[0]; FALSE when
// nothing was chosen, which is also the answer at once when there is no terminal to ask on.
CRYPTOAPI_API BOOL WINAPI CertSelectCertificateW(PCERT_SELECT_STRUCT_W pCertSelectInfo)
    CRYPTOAPI_SYMBOL(CertSelectCertificateW);

#ifdef __cplusplus
}
#endif

#endif  // CRYPTOAPI_CERTIFICATE_SELECTION_H
