/*
 * QLSignCsp: the current user's certificates and keys behind 24 flat C functions.
 *
 * Results: 1 for success and 0 for failure where a function reports a truth value; lengths,
 * counts and text pointers where it reports those. Wide text is UTF-16 ended by a 0 unit. The
 * caller owns every buffer; a byte buffer's size is in bytes, a wide buffer's size in characters
 * with the terminator.
 */
#ifndef QLSIGNCSP_H
#define QLSIGNCSP_H

#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
typedef wchar_t CSP_WCHAR;
typedef HCRYPTPROV CSP_HCRYPTPROV;
typedef HCRYPTHASH CSP_HCRYPTHASH;
typedef HWND CSP_HWND;
typedef DWORD CSP_DWORD;
#define CSP_CALL __cdecl
#define CSP_API
#else
#ifdef __cplusplus
typedef char16_t CSP_WCHAR;
#else
typedef uint_least16_t CSP_WCHAR; /* what char16_t is in C */
#endif
typedef uintptr_t CSP_HCRYPTPROV;
typedef uintptr_t CSP_HCRYPTHASH;
typedef void* CSP_HWND;
typedef uint32_t CSP_DWORD;
#define CSP_CALL
#define CSP_API __attribute__((visibility("default")))
#endif

/*
 * The by-value wide string object of two exports. Its argument slot holds one pointer, to the
 * first character. A header precedes the characters: the string manager (a pointer), then the
 * length and the allocated length in characters and the reference count (32-bit integers), in
 * natural alignment: 16 bytes on 32-bit hosts, 24 on 64-bit hosts. The call takes over one
 * reference.
 */
typedef struct CSP_CStringW {
  CSP_WCHAR* pszData;
} CSP_CStringW;

/* Certificate discovery */
CSP_API CSP_WCHAR* CSP_CALL CSP_SelectFirstCertForIssuer(const CSP_WCHAR* issuerPattern,
                                                         CSP_WCHAR* serialOut,
                                                         int32_t serialOutChars);
CSP_API int32_t CSP_CALL CSP_GetCertCountForIssuerFromMy(const CSP_WCHAR* issuerPattern);
CSP_API CSP_WCHAR* CSP_CALL CSP_GetMyCertList(const CSP_WCHAR* issuerPattern, CSP_WCHAR* listOut);
CSP_API int32_t CSP_CALL CSP_GetUserCertBySerialNum(const CSP_WCHAR* serial, uint8_t* certOut,
                                                    int32_t certOutSize);
CSP_API int32_t CSP_CALL CSP_GetUserCertSubject(const CSP_WCHAR* serial, CSP_WCHAR* subjectOut,
                                                int32_t subjectOutChars);
CSP_API int32_t CSP_CALL CSP_GetUserExchangeCertBySubject(const CSP_WCHAR* subject,
                                                          uint8_t* certOut, int32_t certOutSize);
CSP_API CSP_WCHAR* CSP_CALL CSP_SelectCertForIssuerDialog(CSP_HWND parentWindow,
                                                          const CSP_WCHAR* issuerPattern,
                                                          CSP_WCHAR* serialOut,
                                                          int32_t serialOutChars);

/* Signatures */
CSP_API int32_t CSP_CALL CSP_SignPKCS7ForSerialNum(const CSP_WCHAR* serial, const uint8_t* data,
                                                   int32_t dataLen, uint8_t* signedOut,
                                                   int32_t signedOutSize);
CSP_API int32_t CSP_CALL CSP_CSPVerifySignPKCS7(const uint8_t* expected, int32_t expectedLen,
                                                const uint8_t* signedMessage,
                                                int32_t signedMessageLen);
CSP_API int32_t CSP_CALL CSP_BareSignData(const CSP_WCHAR* serial, const uint8_t* data,
                                          int32_t dataLen, uint8_t* signatureOut,
                                          int32_t signatureOutSize);
CSP_API int32_t CSP_CALL CSP_VerifyBareSignData(const uint8_t* certificate, int32_t certificateLen,
                                                const uint8_t* data, int32_t dataLen,
                                                const uint8_t* signature, int32_t signatureLen);

/* Provider primitives */
CSP_API int32_t CSP_CALL CSP_CreatCSPProvHandle(CSP_HCRYPTPROV* providerOut);
CSP_API int32_t CSP_CALL CSP_CreatCSPHashHandle(int32_t algorithm, CSP_HCRYPTPROV provider,
                                                CSP_HCRYPTHASH* hashOut);
CSP_API int32_t CSP_CALL CSP_DestroyCSPProvHandle(CSP_HCRYPTPROV provider);
CSP_API int32_t CSP_CALL CSP_DestroyCSPHashHandle(CSP_HCRYPTHASH hash);
CSP_API int32_t CSP_CALL CSP_HashOperation(CSP_HCRYPTHASH hash, const uint8_t* data,
                                           int32_t dataLen, int32_t finish, uint8_t* digestOut,
                                           CSP_DWORD* digestOutLen);
CSP_API int32_t CSP_CALL CSP_SymmetricEncrypt(CSP_HCRYPTPROV provider, const uint8_t* key,
                                              int32_t cipher, int32_t final, const uint8_t* data,
                                              int32_t dataLen, uint8_t* out, int32_t* outLen);
CSP_API int32_t CSP_CALL CSP_SymmetricDecrypt(CSP_HCRYPTPROV provider, const uint8_t* key,
                                              int32_t cipher, int32_t final, const uint8_t* data,
                                              int32_t dataLen, uint8_t* out, int32_t* outLen);
CSP_API int32_t CSP_CALL CSP_GenKey(int32_t cipher, uint8_t* keyOut, CSP_DWORD* keyOutLen);
CSP_API int32_t CSP_CALL CSP_VerifyCertPin(const CSP_WCHAR* serial, const CSP_WCHAR* pin);

/* Key containers */
CSP_API int32_t CSP_CALL CSP_ImportEncryptionCart(const uint8_t* pfx, int32_t pfxLen,
                                                  const CSP_WCHAR* password,
                                                  CSP_CStringW providerName);
CSP_API int32_t CSP_CALL CSP_GetCertSerialBySubject(const CSP_WCHAR* providerName,
                                                    const CSP_WCHAR* subject, CSP_WCHAR* serialOut,
                                                    int32_t serialOutChars);
CSP_API int32_t CSP_CALL CSP_DellSignCart(CSP_CStringW serial, CSP_CStringW providerName);

/* Self-test */
CSP_API int32_t CSP_CALL CSP_Tester(void);

#ifdef __cplusplus
}
#endif

#endif /* QLSIGNCSP_H */
