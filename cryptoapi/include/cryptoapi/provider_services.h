// Provider contexts, hashes and keys: the provider side of the platform's cryptographic API.
#ifndef CRYPTOAPI_PROVIDER_SERVICES_H
#define CRYPTOAPI_PROVIDER_SERVICES_H

#include "cryptoapi/windows_types.h"

#define PROV_RSA_FULL 1
#define PROV_RSA_AES 24

#define CRYPT_VERIFYCONTEXT 0xF0000000
#define CRYPT_NEWKEYSET 0x00000008
#define CRYPT_DELETEKEYSET 0x00000010
#define CRYPT_MACHINE_KEYSET 0x00000020
#define CRYPT_SILENT 0x00000040

#define PP_ENUMCONTAINERS 2
#define PP_NAME 4
#define PP_CONTAINER 6
#define PP_SIGNATURE_PIN 33
#define CRYPT_FIRST 1
#define CRYPT_NEXT 2

// The built-in provider answers to its own name and to the platform's standard software names.
#define QLSIGN_SOFTWARE_PROV u"QLSign Software Cryptographic Provider"
#define MS_DEF_PROV_W u"Microsoft Base Cryptographic Provider v1.0"
#define MS_ENHANCED_PROV_W u"Microsoft Enhanced Cryptographic Provider v1.0"
#define MS_STRONG_PROV_W u"Microsoft Strong Cryptographic Provider"
#define MS_ENH_RSA_AES_PROV_W u"Microsoft Enhanced RSA and AES Cryptographic Provider"

#define ALG_CLASS_HASH (4 << 13)
#define ALG_CLASS_DATA_ENCRYPT (3 << 13)
#define CALG_MD5 0x00008003
#define CALG_SHA1 0x00008004
#define CALG_SHA_256 0x0000800C
#define CALG_SHA_384 0x0000800D
#define CALG_SHA_512 0x0000800E
#define CALG_DES 0x00006601
#define CALG_AES_128 0x0000660E
#define CALG_RSA_SIGN 0x00002400
#define CALG_RSA_KEYX 0x0000A400

#define HP_ALGID 0x0001
#define HP_HASHVAL 0x0002
#define HP_HASHSIZE 0x0004

// Values of BLOBHEADER.bType and of CryptExportKey's dwBlobType. A token's key with a sealed
// private half is kept as a PUBLICKEYBLOB, so the type alone does not prove that a key has no
// private half.
#define PUBLICKEYBLOB 0x6
#define PRIVATEKEYBLOB 0x7
#define PLAINTEXTKEYBLOB 0x8
#define CUR_BLOB_VERSION 2
// A flag for creating or importing a key. CRYPT_FIRST has the same value, so a flag has meaning
// only together with the call it is passed to.
#define CRYPT_EXPORTABLE 0x00000001

#define KP_IV 1
#define KP_PADDING 3
#define KP_MODE 4
#define KP_ALGID 7
#define KP_BLOCKLEN 8
#define KP_KEYLEN 9
#define KP_CERTIFICATE 26
#define PKCS5_PADDING 1
#define CRYPT_MODE_CBC 1

#ifdef __cplusplus
extern "C" {
#endif

// The head of a key blob, read straight from its bytes: 1 + 1 + 2 + 4 makes 8 bytes with aiKeyAlg
// at offset 4 and no padding. Reordering or widening a field would break the blob format.
typedef struct _PUBLICKEYSTRUC {
  BYTE bType;
  BYTE bVersion;
  uint16_t reserved;
  ALG_ID aiKeyAlg;
} BLOBHEADER, PUBLICKEYSTRUC;

CRYPTOAPI_API BOOL WINAPI CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer,
                                               LPCWSTR szProvider, DWORD dwProvType, DWORD dwFlags)
    CRYPTOAPI_SYMBOL(CryptAcquireContextW);
CRYPTOAPI_API BOOL WINAPI CryptEnumProvidersW(DWORD dwIndex, DWORD* pdwReserved, DWORD dwFlags,
                                              DWORD* pdwProvType, LPWSTR szProvName,
                                              DWORD* pcbProvName)
    CRYPTOAPI_SYMBOL(CryptEnumProvidersW);
CRYPTOAPI_API BOOL WINAPI CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags)
    CRYPTOAPI_SYMBOL(CryptReleaseContext);
CRYPTOAPI_API BOOL WINAPI CryptGetProvParam(HCRYPTPROV hProv, DWORD dwParam, BYTE* pbData,
                                            DWORD* pdwDataLen, DWORD dwFlags)
    CRYPTOAPI_SYMBOL(CryptGetProvParam);

CRYPTOAPI_API BOOL WINAPI CryptSetProvParam(HCRYPTPROV hProv, DWORD dwParam, const BYTE* pbData,
                                            DWORD dwFlags) CRYPTOAPI_SYMBOL(CryptSetProvParam);

CRYPTOAPI_API BOOL WINAPI CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey,
                                          DWORD dwFlags, HCRYPTHASH* phHash)
    CRYPTOAPI_SYMBOL(CryptCreateHash);
CRYPTOAPI_API BOOL WINAPI CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen,
                                        DWORD dwFlags) CRYPTOAPI_SYMBOL(CryptHashData);
CRYPTOAPI_API BOOL WINAPI CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData,
                                            DWORD* pdwDataLen, DWORD dwFlags)
    CRYPTOAPI_SYMBOL(CryptGetHashParam);
CRYPTOAPI_API BOOL WINAPI CryptDestroyHash(HCRYPTHASH hHash) CRYPTOAPI_SYMBOL(CryptDestroyHash);

// RSA signatures of a hash's value, least significant byte first.
CRYPTOAPI_API BOOL WINAPI CryptSignHashW(HCRYPTHASH hHash, DWORD dwKeySpec, LPCWSTR szDescription,
                                         DWORD dwFlags, BYTE* pbSignature, DWORD* pdwSigLen)
    CRYPTOAPI_SYMBOL(CryptSignHashW);
CRYPTOAPI_API BOOL WINAPI CryptVerifySignatureW(HCRYPTHASH hHash, const BYTE* pbSignature,
                                                DWORD dwSigLen, HCRYPTKEY hPubKey,
                                                LPCWSTR szDescription, DWORD dwFlags)
    CRYPTOAPI_SYMBOL(CryptVerifySignatureW);

CRYPTOAPI_API BOOL WINAPI CryptImportKey(HCRYPTPROV hProv, const BYTE* pbData, DWORD dwDataLen,
                                         HCRYPTKEY hPubKey, DWORD dwFlags, HCRYPTKEY* phKey)
    CRYPTOAPI_SYMBOL(CryptImportKey);
CRYPTOAPI_API BOOL WINAPI CryptExportKey(HCRYPTKEY hKey, HCRYPTKEY hExpKey, DWORD dwBlobType,
                                         DWORD dwFlags, BYTE* pbData, DWORD* pdwDataLen)
    CRYPTOAPI_SYMBOL(CryptExportKey);
CRYPTOAPI_API BOOL WINAPI CryptGenKey(HCRYPTPROV hProv, ALG_ID Algid, DWORD dwFlags,
                                      HCRYPTKEY* phKey) CRYPTOAPI_SYMBOL(CryptGenKey);
CRYPTOAPI_API BOOL WINAPI CryptGetKeyParam(HCRYPTKEY hKey, DWORD dwParam, BYTE* pbData,
                                           DWORD* pdwDataLen, DWORD dwFlags)
    CRYPTOAPI_SYMBOL(CryptGetKeyParam);
CRYPTOAPI_API BOOL WINAPI CryptSetKeyParam(HCRYPTKEY hKey, DWORD dwParam, const BYTE* pbData,
                                           DWORD dwFlags) CRYPTOAPI_SYMBOL(CryptSetKeyParam);
CRYPTOAPI_API BOOL WINAPI CryptGetUserKey(HCRYPTPROV hProv, DWORD dwKeySpec, HCRYPTKEY* phUserKey)
    CRYPTOAPI_SYMBOL(CryptGetUserKey);
CRYPTOAPI_API BOOL WINAPI CryptDestroyKey(HCRYPTKEY hKey) CRYPTOAPI_SYMBOL(CryptDestroyKey);

CRYPTOAPI_API BOOL WINAPI CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags,
                                       BYTE* pbData, DWORD* pdwDataLen, DWORD dwBufLen)
    CRYPTOAPI_SYMBOL(CryptEncrypt);
CRYPTOAPI_API BOOL WINAPI CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags,
                                       BYTE* pbData, DWORD* pdwDataLen)
    CRYPTOAPI_SYMBOL(CryptDecrypt);

#ifdef __cplusplus
}
#endif

#endif  // CRYPTOAPI_PROVIDER_SERVICES_H
