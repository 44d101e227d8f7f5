// Certificate stores, certificate contexts and their properties, and name rendering: the
// certificate side of the platform's cryptographic API, with the platform's published layouts.
#ifndef CRYPTOAPI_CERTIFICATE_SERVICES_H
#define CRYPTOAPI_CERTIFICATE_SERVICES_H

#include "cryptoapi/windows_types.h"

// Certificate encodings use the low 16 bits and message encodings the high 16, so one DWORD
// carries both: X509_ASN_ENCODING | PKCS_7_ASN_ENCODING is 0x00010001, and CERT_ENCODING_TYPE_MASK
// reduces it to 0x00000001.
#define X509_ASN_ENCODING 0x00000001
#define PKCS_7_ASN_ENCODING 0x00010000
#define CERT_ENCODING_TYPE_MASK 0x0000FFFF

// Store providers are named by small integers cast to a pointer, as on the platform.
#define CERT_STORE_PROV_MEMORY ((LPCSTR)2)
// Compare this value as a pointer and never read it as a string, since it addresses nothing. With
// it, CertOpenStore's pvPara is the store's wide name.
#define CERT_STORE_PROV_SYSTEM_W ((LPCSTR)10)
// The location fills bits 16 to 23 of CertOpenStore's dwFlags: the current user's is 1 << 16 =
// 0x00010000, clear of the open flags below it. Opening that location's existing store therefore
// takes 0x00014000.
#define CERT_SYSTEM_STORE_LOCATION_MASK 0x00FF0000
#define CERT_SYSTEM_STORE_LOCATION_SHIFT 16
#define CERT_SYSTEM_STORE_CURRENT_USER_ID 1
#define CERT_SYSTEM_STORE_CURRENT_USER \
  (CERT_SYSTEM_STORE_CURRENT_USER_ID << CERT_SYSTEM_STORE_LOCATION_SHIFT)
#define CERT_STORE_READONLY_FLAG 0x00008000
#define CERT_STORE_OPEN_EXISTING_FLAG 0x00004000
#define CERT_STORE_CREATE_NEW_FLAG 0x00002000

#define CERT_CLOSE_STORE_FORCE_FLAG 0x00000001
#define CERT_CLOSE_STORE_CHECK_FLAG 0x00000002

#define CERT_FIND_ANY 0

// Dispositions are alternatives, not bits: 3 replaces an existing certificate and does not mean 1
// and 2 together. They decide what happens on a duplicate; CERT_STORE_ADD_NEW fails with
// CRYPT_E_EXISTS.
#define CERT_STORE_ADD_NEW 1
#define CERT_STORE_ADD_USE_EXISTING 2
#define CERT_STORE_ADD_REPLACE_EXISTING 3
#define CERT_STORE_ADD_ALWAYS 4

// The property id also fixes what pvData points to in the property calls: a CRYPT_KEY_PROV_INFO
// record for this one, plain hash bytes when the SHA-1 hash is read.
#define CERT_KEY_PROV_INFO_PROP_ID 2
#define CERT_SHA1_HASH_PROP_ID 3
#define CERT_HASH_PROP_ID CERT_SHA1_HASH_PROP_ID
#define CERT_FRIENDLY_NAME_PROP_ID 11
#define CERT_KEY_IDENTIFIER_PROP_ID 20

// CryptAcquireCertificatePrivateKey
#define CRYPT_ACQUIRE_CACHE_FLAG 0x00000001
#define CRYPT_ACQUIRE_USE_PROV_INFO_FLAG 0x00000002
#define CRYPT_ACQUIRE_COMPARE_KEY_FLAG 0x00000004
#define CRYPT_ACQUIRE_SILENT_FLAG 0x00000040

// PFXImportCertStore
#define CRYPT_USER_KEYSET 0x00001000
#define PKCS12_NO_PERSIST_KEY 0x00008000

// The three string types are plain numbers that share a DWORD with the high flag bits, so separate
// the flags before comparing: an X.500 string in reverse order is 0x02000003.
#define CERT_SIMPLE_NAME_STR 1
#define CERT_OID_NAME_STR 2
#define CERT_X500_NAME_STR 3
#define CERT_NAME_STR_SEMICOLON_FLAG 0x40000000
#define CERT_NAME_STR_NO_PLUS_FLAG 0x20000000
#define CERT_NAME_STR_NO_QUOTING_FLAG 0x10000000
#define CERT_NAME_STR_CRLF_FLAG 0x08000000
#define CERT_NAME_STR_COMMA_FLAG 0x04000000
#define CERT_NAME_STR_REVERSE_FLAG 0x02000000

// CertGetNameString's name types and flags
#define CERT_NAME_EMAIL_TYPE 1
#define CERT_NAME_RDN_TYPE 2
#define CERT_NAME_ATTR_TYPE 3
#define CERT_NAME_SIMPLE_DISPLAY_TYPE 4
#define CERT_NAME_FRIENDLY_DISPLAY_TYPE 5
#define CERT_NAME_DNS_TYPE 6
#define CERT_NAME_URL_TYPE 7
#define CERT_NAME_UPN_TYPE 8
// This goes into dwFlags, not dwType, where the same value 1 would mean the e-mail name. It takes
// the name from the issuer instead of the subject.
#define CERT_NAME_ISSUER_FLAG 0x00000001

// The choices of a general name in an alternative-name extension
#define CERT_ALT_NAME_OTHER_NAME 1
// Each value is the GeneralName context tag plus one: a DNS name has tag [2] in the encoding and
// is 3 here.
#define CERT_ALT_NAME_RFC822_NAME 2
#define CERT_ALT_NAME_DNS_NAME 3
#define CERT_ALT_NAME_X400_ADDRESS 4
#define CERT_ALT_NAME_DIRECTORY_NAME 5
#define CERT_ALT_NAME_EDI_PARTY_NAME 6
#define CERT_ALT_NAME_URL 7
#define CERT_ALT_NAME_IP_ADDRESS 8
#define CERT_ALT_NAME_REGISTERED_ID 9

#define szOID_COMMON_NAME "2.5.4.3"
#define szOID_ORGANIZATION_NAME "2.5.4.10"
#define szOID_ORGANIZATIONAL_UNIT_NAME "2.5.4.11"
#define szOID_RSA_emailAddr "1.2.840.113549.1.9.1"
#define szOID_SUBJECT_ALT_NAME2 "2.5.29.17"
#define szOID_ISSUER_ALT_NAME2 "2.5.29.18"
#define szOID_NT_PRINCIPAL_NAME "1.3.6.1.4.1.311.20.2.3"

#define szOID_KEY_ATTRIBUTES "2.5.29.2"
#define szOID_KEY_USAGE "2.5.29.15"

// A DER bit string counts from the most significant bit, so usage bit 0 is 0x80 and bit 6 is 0x02.
// A key for signatures and key encipherment has 0xA0. These masks apply to the first usage byte
// only.
#define CERT_DIGITAL_SIGNATURE_KEY_USAGE 0x80
#define CERT_NON_REPUDIATION_KEY_USAGE 0x40
#define CERT_KEY_ENCIPHERMENT_KEY_USAGE 0x20
#define CERT_DATA_ENCIPHERMENT_KEY_USAGE 0x10
#define CERT_KEY_AGREEMENT_KEY_USAGE 0x08
#define CERT_KEY_CERT_SIGN_KEY_USAGE 0x04
#define CERT_CRL_SIGN_KEY_USAGE 0x02
#define CERT_ENCIPHER_ONLY_KEY_USAGE 0x01

#define AT_KEYEXCHANGE 1
#define AT_SIGNATURE 2

#ifdef __cplusplus
extern "C" {
#endif

// One layout under many names, so these blobs convert to each other without casts. The record does
// not say who owns pbData, and the bytes need no terminator: cbData alone bounds them.
typedef struct _CRYPTOAPI_BLOB {
  DWORD cbData;
  BYTE* pbData;
} CRYPT_INTEGER_BLOB, *PCRYPT_INTEGER_BLOB, CRYPT_OBJID_BLOB, CERT_NAME_BLOB, *PCERT_NAME_BLOB,
    CRYPT_DATA_BLOB, *PCRYPT_DATA_BLOB, CRYPT_HASH_BLOB, CRYPT_DER_BLOB;

typedef struct _CRYPT_ALGORITHM_IDENTIFIER {
  LPSTR pszObjId;
  CRYPT_OBJID_BLOB Parameters;
} CRYPT_ALGORITHM_IDENTIFIER;

typedef struct _CRYPT_BIT_BLOB {
  DWORD cbData;
  BYTE* pbData;
  // Counts the unused low-order bits of the last byte, 0 to 7. Two bytes with 7 unused hold 2 * 8
  // - 7 = 9 bits.
  DWORD cUnusedBits;
} CRYPT_BIT_BLOB;

typedef struct _CERT_PUBLIC_KEY_INFO {
  CRYPT_ALGORITHM_IDENTIFIER Algorithm;
  CRYPT_BIT_BLOB PublicKey;
} CERT_PUBLIC_KEY_INFO, *PCERT_PUBLIC_KEY_INFO;

typedef struct _CERT_EXTENSION {
  LPSTR pszObjId;
  BOOL fCritical;
  CRYPT_OBJID_BLOB Value;
} CERT_EXTENSION, *PCERT_EXTENSION;

// The decoded certificate. SerialNumber holds the DER INTEGER's content octets least significant
// byte first, as the platform keeps them.
typedef struct _CERT_INFO {
  // Counts from zero as the encoding does, so a version 3 certificate has 2 here.
  DWORD dwVersion;
  // To print the number, walk from pbData[cbData - 1] down to pbData[0]: content octets 00 8F 01
  // are kept as 01 8F 00, with the sign octet last.
  CRYPT_INTEGER_BLOB SerialNumber;
  CRYPT_ALGORITHM_IDENTIFIER SignatureAlgorithm;
  CERT_NAME_BLOB Issuer;
  // A FILETIME counts 100-nanosecond steps from the start of 1601 in UTC; convert it before
  // comparing with a POSIX time.
  FILETIME NotBefore;
  FILETIME NotAfter;
  CERT_NAME_BLOB Subject;
  CERT_PUBLIC_KEY_INFO SubjectPublicKeyInfo;
  CRYPT_BIT_BLOB IssuerUniqueId;
  CRYPT_BIT_BLOB SubjectUniqueId;
  DWORD cExtension;
  PCERT_EXTENSION rgExtension;
} CERT_INFO, *PCERT_INFO;

// pCertInfo is the decoded form of the cbCertEncoded bytes at pbCertEncoded. Both belong to the
// context, so pointers taken from them must not outlive the caller's reference to it.
typedef struct _CERT_CONTEXT {
  DWORD dwCertEncodingType;
  BYTE* pbCertEncoded;
  DWORD cbCertEncoded;
  PCERT_INFO pCertInfo;
  HCERTSTORE hCertStore;
} CERT_CONTEXT, *PCERT_CONTEXT;
typedef const CERT_CONTEXT* PCCERT_CONTEXT;

typedef struct _CRYPT_KEY_PROV_PARAM {
  DWORD dwParam;
  BYTE* pbData;
  DWORD cbData;
  DWORD dwFlags;
} CRYPT_KEY_PROV_PARAM, *PCRYPT_KEY_PROV_PARAM;

// Links a certificate to its private key: provider name and type select the provider, the
// container name the key container, and dwKeySpec (AT_KEYEXCHANGE or AT_SIGNATURE) the key pair
// within it.
typedef struct _CRYPT_KEY_PROV_INFO {
  LPWSTR pwszContainerName;
  LPWSTR pwszProvName;
  DWORD dwProvType;
  DWORD dwFlags;
  DWORD cProvParam;
  PCRYPT_KEY_PROV_PARAM rgProvParam;
  DWORD dwKeySpec;
} CRYPT_KEY_PROV_INFO, *PCRYPT_KEY_PROV_INFO;

CRYPTOAPI_API HCERTSTORE WINAPI CertOpenSystemStoreW(HCRYPTPROV hProv, LPCWSTR szSubsystemProtocol)
    CRYPTOAPI_SYMBOL(CertOpenSystemStoreW);
CRYPTOAPI_API HCERTSTORE WINAPI CertOpenStore(LPCSTR lpszStoreProvider, DWORD dwEncodingType,
                                              HCRYPTPROV hCryptProv, DWORD dwFlags,
                                              const void* pvPara) CRYPTOAPI_SYMBOL(CertOpenStore);
CRYPTOAPI_API BOOL WINAPI CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags)
    CRYPTOAPI_SYMBOL(CertCloseStore);

// Start with null and pass each result back; the call frees pPrevCertContext, so a loop must not
// free it too. A certificate kept beyond its step needs its own reference, which is why
// AdmittedCertificates duplicates it, and a loop left early must free the current one.
CRYPTOAPI_API PCCERT_CONTEXT WINAPI CertEnumCertificatesInStore(HCERTSTORE hCertStore,
                                                                PCCERT_CONTEXT pPrevCertContext)
    CRYPTOAPI_SYMBOL(CertEnumCertificatesInStore);
// Consumes pPrevCertContext as CertEnumCertificatesInStore does, so a repeated search passes the
// last match back without freeing it.
CRYPTOAPI_API PCCERT_CONTEXT WINAPI CertFindCertificateInStore(HCERTSTORE hCertStore,
                                                               DWORD dwCertEncodingType,
                                                               DWORD dwFindFlags, DWORD dwFindType,
                                                               const void* pvFindPara,
                                                               PCCERT_CONTEXT pPrevCertContext)
    CRYPTOAPI_SYMBOL(CertFindCertificateInStore);

CRYPTOAPI_API PCCERT_CONTEXT WINAPI CertCreateCertificateContext(DWORD dwCertEncodingType,
                                                                 const BYTE* pbCertEncoded,
                                                                 DWORD cbCertEncoded)
    CRYPTOAPI_SYMBOL(CertCreateCertificateContext);
// Adds a reference rather than copying the certificate; every duplicate needs its own
// CertFreeCertificateContext.
CRYPTOAPI_API PCCERT_CONTEXT WINAPI CertDuplicateCertificateContext(PCCERT_CONTEXT pCertContext)
    CRYPTOAPI_SYMBOL(CertDuplicateCertificateContext);
CRYPTOAPI_API BOOL WINAPI CertFreeCertificateContext(PCCERT_CONTEXT pCertContext)
    CRYPTOAPI_SYMBOL(CertFreeCertificateContext);

CRYPTOAPI_API BOOL WINAPI CertAddEncodedCertificateToStore(
    HCERTSTORE hCertStore, DWORD dwCertEncodingType, const BYTE* pbCertEncoded, DWORD cbCertEncoded,
    DWORD dwAddDisposition, PCCERT_CONTEXT* ppCertContext)
    CRYPTOAPI_SYMBOL(CertAddEncodedCertificateToStore);
// The store takes its own copy, so pCertContext stays the caller's to free. A non-null
// ppStoreContext receives the store's context, which the caller frees separately.
CRYPTOAPI_API BOOL WINAPI CertAddCertificateContextToStore(HCERTSTORE hCertStore,
                                                           PCCERT_CONTEXT pCertContext,
                                                           DWORD dwAddDisposition,
                                                           PCCERT_CONTEXT* ppStoreContext)
    CRYPTOAPI_SYMBOL(CertAddCertificateContextToStore);
// Frees pCertContext even when it fails. Inside an enumeration, delete a duplicate, or the next
// step would be given a freed context.
CRYPTOAPI_API BOOL WINAPI CertDeleteCertificateFromStore(PCCERT_CONTEXT pCertContext)
    CRYPTOAPI_SYMBOL(CertDeleteCertificateFromStore);

// A null pvData asks for the size in *pcbData; a buffer too small fails with ERROR_MORE_DATA and
// the size needed.
CRYPTOAPI_API BOOL WINAPI CertGetCertificateContextProperty(PCCERT_CONTEXT pCertContext,
                                                            DWORD dwPropId, void* pvData,
                                                            DWORD* pcbData)
    CRYPTOAPI_SYMBOL(CertGetCertificateContextProperty);
// A null pvData removes the property.
CRYPTOAPI_API BOOL WINAPI CertSetCertificateContextProperty(PCCERT_CONTEXT pCertContext,
                                                            DWORD dwPropId, DWORD dwFlags,
                                                            const void* pvData)
    CRYPTOAPI_SYMBOL(CertSetCertificateContextProperty);

// Release the handle only when *pfCallerFreeProvOrNCryptKey comes back TRUE; a handle cached with
// the certificate is not the caller's to release.
CRYPTOAPI_API BOOL WINAPI CryptAcquireCertificatePrivateKey(PCCERT_CONTEXT pCert, DWORD dwFlags,
                                                            void* pvParameters,
                                                            HCRYPTPROV* phCryptProvOrNCryptKey,
                                                            DWORD* pdwKeySpec,
                                                            BOOL* pfCallerFreeProvOrNCryptKey)
    CRYPTOAPI_SYMBOL(CryptAcquireCertificatePrivateKey);
CRYPTOAPI_API BOOL WINAPI CryptImportPublicKeyInfo(HCRYPTPROV hCryptProv, DWORD dwCertEncodingType,
                                                   PCERT_PUBLIC_KEY_INFO pInfo, HCRYPTKEY* phKey)
    CRYPTOAPI_SYMBOL(CryptImportPublicKeyInfo);
// The returned store is closed with CertCloseStore. A file asking for more than
// QLSIGN_PFX_MAX_ITERATIONS fails with CRYPT_E_BAD_ENCODE before any key derivation.
CRYPTOAPI_API HCERTSTORE WINAPI PFXImportCertStore(CRYPT_DATA_BLOB* pPFX, LPCWSTR szPassword,
                                                   DWORD dwFlags)
    CRYPTOAPI_SYMBOL(PFXImportCertStore);
// TRUE when `szPassword` opens the PKCS #12 file `pPFX` (its MAC, and its encrypted parts);
// nothing is imported. FALSE otherwise, with the reason as PFXImportCertStore gives it
// (ERROR_INVALID_PASSWORD for a password that does not open the file). dwFlags: 0.
CRYPTOAPI_API BOOL WINAPI PFXVerifyPassword(CRYPT_DATA_BLOB* pPFX, LPCWSTR szPassword,
                                            DWORD dwFlags) CRYPTOAPI_SYMBOL(PFXVerifyPassword);

// The count returned is in characters and includes the terminating zero, so an empty result gives
// 1. A null psz or zero csz asks for the length needed.
CRYPTOAPI_API DWORD WINAPI CertNameToStrW(DWORD dwCertEncodingType, const CERT_NAME_BLOB* pName,
                                          DWORD dwStrType, LPWSTR psz, DWORD csz)
    CRYPTOAPI_SYMBOL(CertNameToStrW);
CRYPTOAPI_API DWORD WINAPI CertGetNameStringW(PCCERT_CONTEXT pCertContext, DWORD dwType,
                                              DWORD dwFlags, const void* pvTypePara,
                                              LPWSTR pszNameString, DWORD cchNameString)
    CRYPTOAPI_SYMBOL(CertGetNameStringW);
// FALSE can also mean that the certificate states no key usage; the last error is then zero, which
// tells it from a failure.
CRYPTOAPI_API BOOL WINAPI CertGetIntendedKeyUsage(DWORD dwCertEncodingType,
                                                  const CERT_INFO* pCertInfo, BYTE* pbKeyUsage,
                                                  DWORD cbKeyUsage)
    CRYPTOAPI_SYMBOL(CertGetIntendedKeyUsage);

#ifdef __cplusplus
}
#endif

#endif  // CRYPTOAPI_CERTIFICATE_SERVICES_H
