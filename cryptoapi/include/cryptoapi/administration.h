// Administration of this platform's providers, for which the platform's own interface has no
// calls: the command line makes and keeps token providers with these. PINs are narrow text; a
// new PIN has 4 to 255 bytes (else SCARD_E_INVALID_CHV). A name that no token has (the software
// provider's too) fails with NTE_KEYSET_NOT_DEF, as CryptAcquireContextW does, and a token whose
// record is damaged with NTE_KEYSET_ENTRY_BAD; a null argument with ERROR_INVALID_PARAMETER.
#ifndef CRYPTOAPI_ADMINISTRATION_H
#define CRYPTOAPI_ADMINISTRATION_H

#include "cryptoapi/certificate_services.h"
#include "cryptoapi/windows_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The most key-derivation iterations PFXImportCertStore takes from a file, for its MAC or any
// password-based encryption in it: far above what the common tools write (OpenSSL 2,048, GnuTLS
// 600,000). A file that asks for more is refused with CRYPT_E_BAD_ENCODE before any derivation.
#define QLSIGN_PFX_MAX_ITERATIONS 10000000u

// Makes the token-kind provider `szProvider` of `dwProvType` whose user PIN is `szPin` and whose
// admin PIN is `szAdminPin`. NTE_EXISTS when a provider of that name exists;
// NTE_BAD_KEYSET_PARAM for a name that cannot be one; NTE_BAD_PROV_TYPE / NTE_PROV_TYPE_NOT_DEF
// for the type.
CRYPTOAPI_API BOOL WINAPI QLSignAddTokenProvider(LPCWSTR szProvider, DWORD dwProvType,
                                                 const char* szPin, const char* szAdminPin)
    CRYPTOAPI_SYMBOL(QLSignAddTokenProvider);

// Checks the user PIN `szPin` and makes `szNewPin` the user PIN; sessions of the token stay.
// SCARD_W_WRONG_CHV when the PIN is wrong (the try counts), SCARD_W_CHV_BLOCKED when it is
// blocked: five wrong tries in a row block it.
CRYPTOAPI_API BOOL WINAPI QLSignChangeTokenPin(LPCWSTR szProvider, const char* szPin,
                                               const char* szNewPin)
    CRYPTOAPI_SYMBOL(QLSignChangeTokenPin);

// Checks the admin PIN `szAdminPin`, makes `szNewPin` the user PIN and unblocks it. Fails as
// QLSignChangeTokenPin does for the admin PIN, which, once blocked, stays blocked.
CRYPTOAPI_API BOOL WINAPI QLSignUnblockTokenPin(LPCWSTR szProvider, const char* szAdminPin,
                                                const char* szNewPin)
    CRYPTOAPI_SYMBOL(QLSignUnblockTokenPin);

// Removes the token `szProvider` with all its containers; this process's session of it ends. A
// token whose record is damaged is removed too.
CRYPTOAPI_API BOOL WINAPI QLSignRemoveTokenProvider(LPCWSTR szProvider)
    CRYPTOAPI_SYMBOL(QLSignRemoveTokenProvider);

// The token providers whose record is there but does not read, which CryptEnumProvidersW leaves
// out, one per index from 0 as CryptEnumProvidersW lists providers: the name (in lower case, as
// the platform keeps it; its size in bytes with the terminating zero, and ERROR_MORE_DATA when
// `szProvName` is too small) and in `pdwError` why the record does not read, NTE_KEYSET_ENTRY_BAD
// when it is damaged. ERROR_NO_MORE_ITEMS past the last.
CRYPTOAPI_API BOOL WINAPI QLSignEnumUnreadableTokenProviders(DWORD dwIndex, DWORD* pdwError,
                                                             LPWSTR szProvName, DWORD* pcbProvName)
    CRYPTOAPI_SYMBOL(QLSignEnumUnreadableTokenProviders);

// The tries the user PIN and the admin PIN of `szProvider` have left; 0 when blocked.
CRYPTOAPI_API BOOL WINAPI QLSignGetTokenPinTries(LPCWSTR szProvider, DWORD* pdwPinTriesLeft,
                                                 DWORD* pdwAdminPinTriesLeft)
    CRYPTOAPI_SYMBOL(QLSignGetTokenPinTries);

// What a PKCS #11 token served as a provider is, for the command line's listing and checks.
// QLSignGetPkcs11TokenInfo fails with NTE_KEYSET_NOT_DEF when `szProvider` is no PKCS #11 token
// present now, and with SCARD_W_REMOVED_CARD when it went while it was asked.
#define QLSIGN_PKCS11_PIN_LOCKED 0x00000001
#define QLSIGN_PKCS11_PIN_FINAL_TRY 0x00000002
#define QLSIGN_PKCS11_PIN_COUNT_LOW 0x00000004
#define QLSIGN_PKCS11_PIN_PAD 0x00000008
typedef struct QLSIGN_PKCS11_TOKEN_INFO {
  char szModule[4096];  // the module's file as named or registered (UTF-8), cut to fit
  ULONG_PTR ulSlot;     // the module's slot id
  char szSerial[17];    // the token's serial number, trailing blanks trimmed
  DWORD dwPinFlags;     // QLSIGN_PKCS11_PIN_*
} QLSIGN_PKCS11_TOKEN_INFO;
CRYPTOAPI_API BOOL WINAPI QLSignGetPkcs11TokenInfo(LPCWSTR szProvider,
                                                   QLSIGN_PKCS11_TOKEN_INFO* pInfo)
    CRYPTOAPI_SYMBOL(QLSignGetPkcs11TokenInfo);
// The `dwIndex`-th PKCS #11 module that failed to load or to initialise, in the order they were
// named: its file (UTF-8, cut to fit `cchModule` bytes with the terminator) and the module's error
// (CKR_GENERAL_ERROR when the file could not be loaded at all). ERROR_NO_MORE_ITEMS past the last.
CRYPTOAPI_API BOOL WINAPI QLSignEnumPkcs11ModuleFailures(DWORD dwIndex, char* pszModule,
                                                         DWORD cchModule, DWORD* pdwError)
    CRYPTOAPI_SYMBOL(QLSignEnumPkcs11ModuleFailures);

// The largest iteration count that the PKCS #12 file `pPFX` names for a derivation readable without
// its password (the MAC, encrypted parts, shrouded keys of plain parts), so that a refusal can say
// what the file asked for; 0xFFFFFFFF for a count that does not fit. CRYPT_E_BAD_ENCODE for bytes
// that are no PFX.
CRYPTOAPI_API BOOL WINAPI QLSignGetPfxIterations(const CRYPT_DATA_BLOB* pPFX, DWORD* pdwIterations)
    CRYPTOAPI_SYMBOL(QLSignGetPfxIterations);

// The type of the first private key in the PKCS #12 file `pPFX`, opened with `szPassword` as
// PFXImportCertStore opens it (an encrypted key bag needs it), also of a key the providers refuse:
// OpenSSL's name ("RSA", "EC", "DSA", "ED25519", ...), with the curve of an EC key, as in
// "EC (prime256v1)"; a key OpenSSL does not know is named by its algorithm's object identifier.
// `pszKeyType` receives the text with its terminating zero and `*pcbKeyType` its size in bytes; a
// null `pszKeyType` asks for the size, a shorter `*pcbKeyType` fails with ERROR_MORE_DATA and the
// size. CRYPT_E_NOT_FOUND for a file without a private key; otherwise it fails with the codes of
// PFXImportCertStore for the file and the password.
CRYPTOAPI_API BOOL WINAPI QLSignGetPfxKeyType(const CRYPT_DATA_BLOB* pPFX, LPCWSTR szPassword,
                                              LPSTR pszKeyType, DWORD* pcbKeyType)
    CRYPTOAPI_SYMBOL(QLSignGetPfxKeyType);

// Adds the `cCertificates` DER certificates `rgpbCertEncoded` (of `rgcbCertEncoded` bytes each)
// to `hCertStore` as CertAddEncodedCertificateToStore does each with `dwAddDisposition`, in one
// change of the store: a crash or a refused certificate leaves none of them added. When
// `rgpCertContext` is not null it receives a context for each (the caller frees them).
CRYPTOAPI_API BOOL WINAPI QLSignAddEncodedCertificatesToStore(
    HCERTSTORE hCertStore, DWORD dwCertEncodingType, DWORD cCertificates,
    const BYTE* const* rgpbCertEncoded, const DWORD* rgcbCertEncoded, DWORD dwAddDisposition,
    PCCERT_CONTEXT* rgpCertContext) CRYPTOAPI_SYMBOL(QLSignAddEncodedCertificatesToStore);

// Adds the `cCertificates` DER certificates `rgpbCertEncoded` (of `rgcbCertEncoded` bytes each)
// to the current user's system store `szStoreName` ("MY", any case) as
// QLSignAddEncodedCertificatesToStore does with `dwAddDisposition`, in one change of the store,
// without opening it: the store's certificates are not read, only its thumbprint index, so the
// cost does not grow with the store. It reads no certificate's properties. When
// `rgpCertContext` is not null it receives, for each certificate in turn, a context of its own
// (in no store, without properties; the caller frees each), made from the decoding that checked
// it, so a caller that shows what it added decodes nothing again. Damage to certificates the store
// held before is reported by the store's next open (ERROR_INVALID_DATA), not by this call; a
// damaged header or a file cut short of what it committed fails it with ERROR_INVALID_DATA and
// leaves the file as it is. E_INVALIDARG for a null or empty store name, a null array with
// certificates, an encoding without X509_ASN_ENCODING or an unknown disposition; CRYPT_E_ASN1_* for
// bytes that are no certificate and CRYPT_E_EXISTS for CERT_STORE_ADD_NEW and a certificate present
// (in either case nothing is added); ERROR_ACCESS_DENIED for a file or folder of the store that is
// not the user's own; ERROR_DISK_FULL or CRYPT_E_FILE_ERROR when the store cannot be written.
CRYPTOAPI_API BOOL WINAPI QLSignAppendEncodedCertificatesToSystemStore(
    LPCWSTR szStoreName, DWORD dwCertEncodingType, DWORD cCertificates,
    const BYTE* const* rgpbCertEncoded, const DWORD* rgcbCertEncoded, DWORD dwAddDisposition,
    PCCERT_CONTEXT* rgpCertContext) CRYPTOAPI_SYMBOL(QLSignAppendEncodedCertificatesToSystemStore);

// The second asking of a new secret, to confirm it: the prompt says "again".
#define QLSIGN_ASK_AGAIN 0x00000001

// The platform's own prompt, for secrets that its callers need (a new PIN, a file's password):
// asks on the controlling terminal, with echo off, for the secret `szSecret` ("PIN", "New PIN",
// "Password", ASCII) of `szOwner` (UTF-8, shown with control characters as '?'; null or empty
// for none) as `Secret for "owner": `. An answer shorter than `dwMinBytes` is refused when Enter
// ends it and asked for again. The answer, UTF-8 and at most 255 bytes, goes into `pszAnswer` with
// a terminating zero (room for `cchAnswer` bytes: 256 holds any) and its length into
// `*pcbAnswer`; the caller wipes it. Without a controlling terminal, in a desktop session
// (DISPLAY or WAYLAND_DISPLAY set), the pinentry program of $QLSIGN_PINENTRY (else `pinentry` on
// PATH) asks instead. SCARD_W_CANCELLED_BY_USER when there is neither a controlling terminal nor
// a desktop session, or the user cancels; ERROR_MORE_DATA when the answer does not fit (nothing
// is written); NTE_BAD_FLAGS for flags other than QLSIGN_ASK_AGAIN.
CRYPTOAPI_API BOOL WINAPI QLSignAskSecret(const char* szSecret, const char* szOwner,
                                          DWORD dwMinBytes, DWORD dwFlags, char* pszAnswer,
                                          DWORD cchAnswer, DWORD* pcbAnswer)
    CRYPTOAPI_SYMBOL(QLSignAskSecret);

#ifdef __cplusplus
}
#endif

#endif  // CRYPTOAPI_ADMINISTRATION_H
