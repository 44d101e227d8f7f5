// PKCS #7 signed messages: CryptSignMessage and CryptVerifyMessageSignature, their parameter
// records and the object identifiers and codes they use, with the platform's published layouts.
// (On 32-bit Windows the records are 68 and 20 bytes; here they have the natural layout of the
// host, and cbSize is their sizeof.)
#ifndef CRYPTOAPI_MESSAGE_SERVICES_H
#define CRYPTOAPI_MESSAGE_SERVICES_H

#include "cryptoapi/certificate_services.h"
#include "cryptoapi/windows_types.h"

#define szOID_RSA_RSA "1.2.840.113549.1.1.1"
#define szOID_RSA_data "1.2.840.113549.1.7.1"
#define szOID_RSA_signedData "1.2.840.113549.1.7.2"
#define szOID_RSA_contentType "1.2.840.113549.1.9.3"
#define szOID_RSA_messageDigest "1.2.840.113549.1.9.4"
#define szOID_RSA_signingTime "1.2.840.113549.1.9.5"
#define szOID_RSA_MD5 "1.2.840.113549.2.5"
#define szOID_OIWSEC_sha1 "1.3.14.3.2.26"
#define szOID_NIST_sha256 "2.16.840.1.101.3.4.2.1"
#define szOID_NIST_sha384 "2.16.840.1.101.3.4.2.2"
#define szOID_NIST_sha512 "2.16.840.1.101.3.4.2.3"

// CRYPT_SIGN_MESSAGE_PARA.dwFlags: the signing key's provider must not interact with the user.
#define CRYPT_MESSAGE_SILENT_KEYSET_FLAG 0x00000040

// dwInnerContentType: 0 or CMSG_DATA, plain data.
#define CMSG_DATA 1

#ifdef __cplusplus
extern "C" {
#endif

typedef ULONG_PTR HCRYPTPROV_LEGACY;

typedef CRYPT_INTEGER_BLOB CRYPT_ATTR_BLOB, *PCRYPT_ATTR_BLOB;

// An attribute of a signer: its type and its values, each an encoded ASN.1 value.
typedef struct _CRYPT_ATTRIBUTE {
  LPSTR pszObjId;
  DWORD cValue;
  PCRYPT_ATTR_BLOB rgValue;
} CRYPT_ATTRIBUTE, *PCRYPT_ATTRIBUTE;

// Revocation lists are not served here: messages carry none, so the type stays opaque.
typedef struct _CRL_CONTEXT CRL_CONTEXT;
typedef const CRL_CONTEXT* PCCRL_CONTEXT;

typedef struct _CRYPT_SIGN_MESSAGE_PARA {
  DWORD cbSize;
  DWORD dwMsgEncodingType;
  PCCERT_CONTEXT pSigningCert;
  CRYPT_ALGORITHM_IDENTIFIER HashAlgorithm;
  void* pvHashAuxInfo;
  DWORD cMsgCert;
  PCCERT_CONTEXT* rgpMsgCert;
  DWORD cMsgCrl;
  PCCRL_CONTEXT* rgpMsgCrl;
  DWORD cAuthAttr;
  PCRYPT_ATTRIBUTE rgAuthAttr;
  DWORD cUnauthAttr;
  PCRYPT_ATTRIBUTE rgUnauthAttr;
  DWORD dwFlags;
  DWORD dwInnerContentType;
} CRYPT_SIGN_MESSAGE_PARA, *PCRYPT_SIGN_MESSAGE_PARA;

// Finds the certificate of the signer that `pSignerId` names by its Issuer and SerialNumber;
// `hMsgCertStore` holds the certificates the message carries. Returns a context the platform
// frees, or null when there is none. Here the signer's certificate is always taken from the
// message: CryptVerifyMessageSignature refuses a callback (E_INVALIDARG).
typedef PCCERT_CONTEXT(WINAPI* PFN_CRYPT_GET_SIGNER_CERTIFICATE)(void* pvGetArg,
                                                                 DWORD dwCertEncodingType,
                                                                 PCERT_INFO pSignerId,
                                                                 HCERTSTORE hMsgCertStore);

typedef struct _CRYPT_VERIFY_MESSAGE_PARA {
  DWORD cbSize;
  DWORD dwMsgAndCertEncodingType;
  HCRYPTPROV_LEGACY hCryptProv;
  PFN_CRYPT_GET_SIGNER_CERTIFICATE pfnGetSignerCertificate;
  void* pvGetArg;
} CRYPT_VERIFY_MESSAGE_PARA, *PCRYPT_VERIFY_MESSAGE_PARA;

// Signs the items (one, unless the signature is detached; a detached signature covers the items
// in order, as if they were one) and encodes the signed message. A null pbSignedBlob asks for
// the size; a buffer too short fails with ERROR_MORE_DATA and the size.
CRYPTOAPI_API BOOL WINAPI CryptSignMessage(PCRYPT_SIGN_MESSAGE_PARA pSignPara,
                                           BOOL fDetachedSignature, DWORD cToBeSigned,
                                           const BYTE* rgpbToBeSigned[], DWORD rgcbToBeSigned[],
                                           BYTE* pbSignedBlob, DWORD* pcbSignedBlob)
    CRYPTOAPI_SYMBOL(CryptSignMessage);

// Verifies the signer `dwSignerIndex` of a signed message with its certificate's public key, and
// hands out the content (a null pbDecoded asks for its size) and a new context of the signer's
// certificate, which the caller frees.
CRYPTOAPI_API BOOL WINAPI CryptVerifyMessageSignature(PCRYPT_VERIFY_MESSAGE_PARA pVerifyPara,
                                                      DWORD dwSignerIndex, const BYTE* pbSignedBlob,
                                                      DWORD cbSignedBlob, BYTE* pbDecoded,
                                                      DWORD* pcbDecoded,
                                                      PCCERT_CONTEXT* ppSignerCert)
    CRYPTOAPI_SYMBOL(CryptVerifyMessageSignature);

#ifdef __cplusplus
}
#endif

#endif  // CRYPTOAPI_MESSAGE_SERVICES_H
