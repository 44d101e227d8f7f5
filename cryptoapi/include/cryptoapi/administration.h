// Administration of this platform's providers, for which the platform's own interface has no
// calls: the command line makes and keeps token providers with these. PINs are narrow text; a
// new PIN has 4 to 255 bytes (else SCARD_E_INVALID_CHV). A name that no token has (the software
// provider's too) fails with NTE_KEYSET_NOT_DEF, as CryptAcquireContextW does; a null argument
// with ERROR_INVALID_PARAMETER.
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

// Removes the token `szProvider` with all its containers; this process's session of it ends.
CRYPTOAPI_API BOOL WINAPI QLSignRemoveTokenProvider(LPCWSTR szProvider)
    CRYPTOAPI_SYMBOL(QLSignRemoveTokenProvider);

// The tries the user PIN and the admin PIN of `szProvider` have left; 0 when blocked.
CRYPTOAPI_API BOOL WINAPI QLSignGetTokenPinTries(LPCWSTR szProvider, DWORD* pdwPinTriesLeft,
                                                 DWORD* pdwAdminPinTriesLeft)
    CRYPTOAPI_SYMBOL(QLSignGetTokenPinTries);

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

#ifdef __cplusplus
}
#endif

#endif  // CRYPTOAPI_ADMINISTRATION_H
