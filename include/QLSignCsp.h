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

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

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
 * The by-value wide string object of CSP_ImportEncryptionCart and CSP_DellSignCart.
 *
 * Its argument slot holds one pointer, to the first character. A header precedes the characters:
 * the string manager, the length and the allocated length in characters (the terminator not
 * counted) and the reference count, in natural alignment: 16 bytes on 32-bit hosts, 24 on 64-bit
 * hosts. A count below 0 marks a locked string, which is never shared. A call takes over one
 * reference: pass CSP_CStringW_Copy(s) to keep s.
 *
 * The manager's operations are those of the platform class library's string manager, in its
 * order and with its member-function convention on 32-bit Windows, so that strings of that library
 * can be passed as they are. Allocate gives room for charCount characters and a terminator, with
 * the count 1 and the length 0, or null; Free takes a header whose count has reached 0 or below.
 *
 * The helpers below are inline, for callers without that library: make, copy and release strings
 * of a default manager that allocates with malloc and frees with free. A failed allocation gives
 * a string whose pszData is null; every helper accepts it.
 */
typedef struct CSP_CStringW {
  CSP_WCHAR* pszData;
} CSP_CStringW;

#ifdef _WIN32
typedef LONG CSP_LONG;
#else
typedef int32_t CSP_LONG;
#endif

#if defined(_WIN32) && defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define CSP_STRING_MANAGER_CALL __attribute__((thiscall))
#elif !defined(_WIN32) || !defined(_M_IX86)
#define CSP_STRING_MANAGER_CALL
#endif
/* 32-bit MSVC cannot give a plain function pointer the member-function convention: callers built
 * there pass the class library's own strings, and the declarations below are left out. */
#ifdef CSP_STRING_MANAGER_CALL

typedef struct CSP_StringManager CSP_StringManager;

typedef struct CSP_StringData {
  CSP_StringManager* manager;
  int32_t length;
  int32_t allocatedLength;
  CSP_LONG referenceCount;
} CSP_StringData;

typedef struct CSP_StringManagerVtbl {
  CSP_StringData*(CSP_STRING_MANAGER_CALL* Allocate)(CSP_StringManager* self, int32_t charCount,
                                                     int32_t charSize);
  void(CSP_STRING_MANAGER_CALL* Free)(CSP_StringManager* self, CSP_StringData* data);
  CSP_StringData*(CSP_STRING_MANAGER_CALL* Reallocate)(CSP_StringManager* self,
                                                       CSP_StringData* data, int32_t charCount,
                                                       int32_t charSize);
  CSP_StringData*(CSP_STRING_MANAGER_CALL* GetNilString)(CSP_StringManager* self);
  CSP_StringManager*(CSP_STRING_MANAGER_CALL* Clone)(CSP_StringManager* self);
} CSP_StringManagerVtbl;

/* An interface pointer: the operations' table comes first. */
struct CSP_StringManager {
  const CSP_StringManagerVtbl* vtbl;
};

#ifdef __cplusplus
#define CSP_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define CSP_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif
CSP_STATIC_ASSERT(sizeof(CSP_LONG) == 4, "the reference count is a 32-bit integer");
CSP_STATIC_ASSERT(offsetof(CSP_StringData, manager) == 0, "the manager comes first");
CSP_STATIC_ASSERT(offsetof(CSP_StringData, length) == sizeof(void*), "then the length");
CSP_STATIC_ASSERT(offsetof(CSP_StringData, allocatedLength) == sizeof(void*) + 4,
                  "then the allocated length");
CSP_STATIC_ASSERT(offsetof(CSP_StringData, referenceCount) == sizeof(void*) + 8,
                  "then the reference count");
CSP_STATIC_ASSERT(sizeof(CSP_StringData) == (sizeof(void*) == 4 ? 16 : 24),
                  "16 bytes of header on 32-bit hosts, 24 on 64-bit hosts");
CSP_STATIC_ASSERT(sizeof(CSP_CStringW) == sizeof(void*), "the argument slot is one pointer");

/* The header of a string, or null for a string whose pszData is null. */
static inline CSP_StringData* CSP_CStringW_Header(CSP_CStringW s) {
  return s.pszData ? (CSP_StringData*)(void*)((char*)s.pszData - sizeof(CSP_StringData)) : NULL;
}

static inline CSP_WCHAR* CSP_StringData_Characters(CSP_StringData* data) {
  return (CSP_WCHAR*)(void*)(data + 1);
}

static inline CSP_LONG CSP_StringData_ReferenceCount(CSP_StringData* data) {
#ifdef _WIN32
  return InterlockedCompareExchange(&data->referenceCount, 0, 0);
#else
  return __atomic_load_n(&data->referenceCount, __ATOMIC_ACQUIRE);
#endif
}

static inline void CSP_StringData_AddReference(CSP_StringData* data) {
#ifdef _WIN32
  InterlockedIncrement(&data->referenceCount);
#else
  __atomic_add_fetch(&data->referenceCount, 1, __ATOMIC_RELAXED);
#endif
}

/* Gives up one reference: one atomic decrement, and the manager frees the string at 0 or below
 * (a locked string has only the one owner). */
static inline void CSP_StringData_Release(CSP_StringData* data) {
#ifdef _WIN32
  CSP_LONG remaining = InterlockedDecrement(&data->referenceCount);
#else
  CSP_LONG remaining = __atomic_sub_fetch(&data->referenceCount, 1, __ATOMIC_ACQ_REL);
#endif
  if (remaining <= 0) data->manager->vtbl->Free(data->manager, data);
}

/* A new string of the manager holding length characters of text, with the count 1. */
static inline CSP_CStringW CSP_CStringW_Make(CSP_StringManager* manager, const CSP_WCHAR* text,
                                             int32_t length) {
  CSP_CStringW s = {NULL};
  CSP_StringData* data;
  CSP_WCHAR* characters;
  int32_t i;
  if (length < 0 || (length > 0 && !text)) return s;
  data = manager->vtbl->Allocate(manager, length, (int32_t)sizeof(CSP_WCHAR));
  if (!data) return s;
  characters = CSP_StringData_Characters(data);
  for (i = 0; i < length; ++i) characters[i] = text[i];
  characters[length] = 0;
  data->length = length;
  s.pszData = characters;
  return s;
}

static inline int32_t CSP_CStringW_Length(CSP_CStringW s) {
  CSP_StringData* data = CSP_CStringW_Header(s);
  return data ? data->length : 0;
}

static inline int32_t CSP_CStringW_ReferenceCount(CSP_CStringW s) {
  CSP_StringData* data = CSP_CStringW_Header(s);
  return data ? (int32_t)CSP_StringData_ReferenceCount(data) : 0;
}

/* Another reference to the same characters; a private copy when the string is locked or its
 * manager clones to another manager. */
static inline CSP_CStringW CSP_CStringW_Copy(CSP_CStringW s) {
  CSP_StringData* data = CSP_CStringW_Header(s);
  CSP_StringManager* target;
  if (!data) return s;
  target = data->manager->vtbl->Clone(data->manager);
  if (CSP_StringData_ReferenceCount(data) >= 0 && target == data->manager) {
    CSP_StringData_AddReference(data);
    return s;
  }
  return CSP_CStringW_Make(target, s.pszData, data->length);
}

static inline void CSP_CStringW_Release(CSP_CStringW s) {
  CSP_StringData* data = CSP_CStringW_Header(s);
  if (data) CSP_StringData_Release(data);
}

/* The default manager. Its nil string (the empty text) starts with two references, so that it is
 * never released to 0; freeing it anyway does nothing. */
typedef struct CSP_StringNil {
  CSP_StringData header;
  CSP_WCHAR terminator[1];
} CSP_StringNil;

typedef struct CSP_DefaultStringManager {
  CSP_StringManager manager;
  CSP_StringNil nil;
} CSP_DefaultStringManager;

static inline CSP_StringData* CSP_DefaultStringManager_Nil(CSP_StringManager* self) {
  return &((CSP_DefaultStringManager*)(void*)self)->nil.header;
}

static inline CSP_StringData* CSP_STRING_MANAGER_CALL
CSP_DefaultStringManager_Allocate(CSP_StringManager* self, int32_t charCount, int32_t charSize) {
  CSP_StringData* data;
  size_t textBytes;
  if (charCount < 0 || charSize <= 0) return NULL;
  if ((size_t)charCount >= (SIZE_MAX - sizeof(CSP_StringData)) / (size_t)charSize) return NULL;
  textBytes = ((size_t)charCount + 1) * (size_t)charSize;
  data = (CSP_StringData*)malloc(sizeof(CSP_StringData) + textBytes);
  if (!data) return NULL;
  data->manager = self;
  data->length = 0;
  data->allocatedLength = charCount;
  data->referenceCount = 1;
  memset(data + 1, 0, (size_t)charSize);
  return data;
}

static inline void CSP_STRING_MANAGER_CALL CSP_DefaultStringManager_Free(CSP_StringManager* self,
                                                                         CSP_StringData* data) {
  if (data != CSP_DefaultStringManager_Nil(self)) free(data);
}

/* Keeps the characters; refuses (null, the string unchanged) to cut below the length. */
static inline CSP_StringData* CSP_STRING_MANAGER_CALL CSP_DefaultStringManager_Reallocate(
    CSP_StringManager* self, CSP_StringData* data, int32_t charCount, int32_t charSize) {
  CSP_StringData* moved;
  if (data == CSP_DefaultStringManager_Nil(self)) return NULL;
  if (charCount < data->length || charSize <= 0) return NULL;
  if ((size_t)charCount >= (SIZE_MAX - sizeof(CSP_StringData)) / (size_t)charSize) return NULL;
  moved = (CSP_StringData*)realloc(
      data, sizeof(CSP_StringData) + ((size_t)charCount + 1) * (size_t)charSize);
  if (!moved) return NULL;
  moved->allocatedLength = charCount;
  return moved;
}

static inline CSP_StringData* CSP_STRING_MANAGER_CALL
CSP_DefaultStringManager_GetNilString(CSP_StringManager* self) {
  CSP_StringData* nil = CSP_DefaultStringManager_Nil(self);
  CSP_StringData_AddReference(nil);
  return nil;
}

static inline CSP_StringManager* CSP_STRING_MANAGER_CALL
CSP_DefaultStringManager_Clone(CSP_StringManager* self) {
  return self;
}

/* One per translation unit (all of it is static): a string remembers the manager that made it. */
static inline CSP_DefaultStringManager* CSP_DefaultStringManager_Instance(void) {
  static const CSP_StringManagerVtbl vtbl = {
      CSP_DefaultStringManager_Allocate, CSP_DefaultStringManager_Free,
      CSP_DefaultStringManager_Reallocate, CSP_DefaultStringManager_GetNilString,
      CSP_DefaultStringManager_Clone};
  static CSP_DefaultStringManager instance = {{&vtbl}, {{&instance.manager, 0, 0, 2}, {0}}};
  return &instance;
}

static inline CSP_StringManager* CSP_StringManager_Default(void) {
  return &CSP_DefaultStringManager_Instance()->manager;
}

/* A string of the default manager holding text up to its terminator; null text gives "". */
static inline CSP_CStringW CSP_CStringW_FromText(const CSP_WCHAR* text) {
  int32_t length = 0;
  if (text)
    while (text[length] != 0 && length < INT32_MAX) ++length;
  return CSP_CStringW_Make(CSP_StringManager_Default(), text, length);
}

#endif /* CSP_STRING_MANAGER_CALL */

/* Certificate discovery */
/* serialOut, holding the serial text of the first signing certificate whose issuer name text the
 * pattern accepts (null accepts all); null, serialOut untouched, when none does, the store does
 * not open or the text does not fit serialOutChars. */
CSP_API CSP_WCHAR* CSP_CALL CSP_SelectFirstCertForIssuer(const CSP_WCHAR* issuerPattern,
                                                         CSP_WCHAR* serialOut,
                                                         int32_t serialOutChars);
/* The number of those signing certificates; 0 when there are none or the store does not open. */
CSP_API int32_t CSP_CALL CSP_GetCertCountForIssuerFromMy(const CSP_WCHAR* issuerPattern);
/* listOut, holding the certificate list text of the signing certificates whose subject or issuer
 * common name the pattern accepts; null when none is listed or listOut is null, listOut (when not
 * null) then holding the empty text. listOut has no size: 390 characters per signing certificate
 * of the store, and never less than 1, always suffice. */
CSP_API CSP_WCHAR* CSP_CALL CSP_GetMyCertList(const CSP_WCHAR* issuerPattern, CSP_WCHAR* listOut);
/* The full DER length L of the first certificate with that serial text, its first
 * min(certOutSize - 1, L) bytes copied to certOut: the whole certificate only when certOutSize
 * exceeds L (a certOutSize of 1 asks for L alone). 0 when serial is null, the store does not open
 * or nothing matches. */
CSP_API int32_t CSP_CALL CSP_GetUserCertBySerialNum(const CSP_WCHAR* serial, uint8_t* certOut,
                                                    int32_t certOutSize);
/* The number of characters before the terminator of that certificate's subject name text, written
 * into subjectOut and cut to subjectOutChars - 1 characters. -1 when serial is null or nothing
 * matches (subjectOut untouched); 0 when subjectOut is null, subjectOutChars is below 1 or no name
 * text forms. */
CSP_API int32_t CSP_CALL CSP_GetUserCertSubject(const CSP_WCHAR* serial, CSP_WCHAR* subjectOut,
                                                int32_t subjectOutChars);
/* The full DER length L of the first exchange certificate whose subject name text equals subject,
 * copied as by CSP_GetUserCertBySerialNum; -1 when subject is null, the store does not open or
 * nothing matches. */
CSP_API int32_t CSP_CALL CSP_GetUserExchangeCertBySubject(const CSP_WCHAR* subject,
                                                          uint8_t* certOut, int32_t certOutSize);
/* serialOut, cleared and holding the serial text of the certificate the user chose. Never null:
 * otherwise the library's constant empty text (not to be written to or freed), serialOut
 * untouched, when nothing is chosen, there is no dialog or the text does not fit serialOutChars. */
CSP_API CSP_WCHAR* CSP_CALL CSP_SelectCertForIssuerDialog(CSP_HWND parentWindow,
                                                          const CSP_WCHAR* issuerPattern,
                                                          CSP_WCHAR* serialOut,
                                                          int32_t serialOutChars);

/* Signatures */
/* The length of the DER PKCS #7 signed message (SHA-1, the data attached) written to signedOut,
 * always below signedOutSize. When the message needs signedOutSize bytes or more, nothing is
 * written and the result is its size + 1 (a signedOutSize of 0 asks for it). 0 when serial is
 * null, a size is negative, no certificate has that serial text or no message can be made. */
CSP_API int32_t CSP_CALL CSP_SignPKCS7ForSerialNum(const CSP_WCHAR* serial, const uint8_t* data,
                                                   int32_t dataLen, uint8_t* signedOut,
                                                   int32_t signedOutSize);
/* 1 when the message's first signer verifies with the certificate the message carries and its
 * content equals expected (the same length and bytes); 0 otherwise, also for empty content. */
CSP_API int32_t CSP_CALL CSP_CSPVerifySignPKCS7(const uint8_t* expected, int32_t expectedLen,
                                                const uint8_t* signedMessage,
                                                int32_t signedMessageLen);
/* The signature's length, as long as the key's modulus, with the RSA PKCS #1 v1.5 SHA-1 signature
 * in signatureOut most significant byte first; a null signatureOut asks for the length alone. 0
 * when serial is null, a size is negative, no certificate or key is found, the signing fails or
 * signatureOutSize is smaller than the signature. */
CSP_API int32_t CSP_CALL CSP_BareSignData(const CSP_WCHAR* serial, const uint8_t* data,
                                          int32_t dataLen, uint8_t* signatureOut,
                                          int32_t signatureOutSize);
/* The signature comes most significant byte first and is reversed in place: after the call the
 * caller's buffer holds it in the platform's order, whatever the result. 1 when it is the RSA
 * PKCS #1 v1.5 SHA-1 signature of the data under the certificate's public key (the certificate
 * need be in no store); 0 otherwise. A null signature or a negative size gives 0 with nothing
 * read or reversed. */
CSP_API int32_t CSP_CALL CSP_VerifyBareSignData(const uint8_t* certificate, int32_t certificateLen,
                                                const uint8_t* data, int32_t dataLen,
                                                uint8_t* signature, int32_t signatureLen);

/* Provider primitives */
/* 1, with a verification context of the default AES provider at providerOut, the caller's to
 * destroy with CSP_DestroyCSPProvHandle; 0 when providerOut is null or no context is had. */
CSP_API int32_t CSP_CALL CSP_CreatCSPProvHandle(CSP_HCRYPTPROV* providerOut);
/* 1, with a new MD5 hash of the provider at hashOut, the caller's to destroy with
 * CSP_DestroyCSPHashHandle; 0 for an algorithm other than 1 (MD5), a null hashOut or a provider
 * that refuses. */
CSP_API int32_t CSP_CALL CSP_CreatCSPHashHandle(int32_t algorithm, CSP_HCRYPTPROV provider,
                                                CSP_HCRYPTHASH* hashOut);
/* Always 1: the handle is given up whatever the platform says of it. */
CSP_API int32_t CSP_CALL CSP_DestroyCSPProvHandle(CSP_HCRYPTPROV provider);
/* 1 when the platform destroys the hash; 0 when it refuses (a handle not or no longer valid). */
CSP_API int32_t CSP_CALL CSP_DestroyCSPHashHandle(CSP_HCRYPTHASH hash);
/* 1 when dataLen bytes of data were hashed; with finish 1, when the digest was had instead: its
 * lowercase hex text, unterminated, at the start of digestOut (which holds at least 32 bytes) and
 * its length (32 for MD5) at digestOutLen. 0 for a null pointer, finish other than 0 or 1, a
 * negative dataLen, a digest longer than 16 bytes or a platform failure. */
CSP_API int32_t CSP_CALL CSP_HashOperation(CSP_HCRYPTHASH hash, const uint8_t* data,
                                           int32_t dataLen, int32_t finish, uint8_t* digestOut,
                                           CSP_DWORD* digestOutLen);
/* 1, with the CBC ciphertext (zero IV) of data under the raw key (cipher 1: DES, 8 bytes; 2:
 * AES-128, 16 bytes) in out and its length at outLen. With final non-zero the data is padded up to
 * the next whole block (a full block for whole blocks), which out must hold; otherwise out holds
 * dataLen bytes. 0 for a null pointer, a negative dataLen or a key, cipher or data the platform
 * refuses; out and outLen are then untouched. */
CSP_API int32_t CSP_CALL CSP_SymmetricEncrypt(CSP_HCRYPTPROV provider, const uint8_t* key,
                                              int32_t cipher, int32_t final, const uint8_t* data,
                                              int32_t dataLen, uint8_t* out, int32_t* outLen);
/* 1, with the plaintext in out (room for dataLen bytes) and its length at outLen, the padding
 * removed when final is non-zero; 0 as for CSP_SymmetricEncrypt, also for data that is not whole
 * blocks or a final part whose padding is wrong. */
CSP_API int32_t CSP_CALL CSP_SymmetricDecrypt(CSP_HCRYPTPROV provider, const uint8_t* key,
                                              int32_t cipher, int32_t final, const uint8_t* data,
                                              int32_t dataLen, uint8_t* out, int32_t* outLen);
/* 1, with a fresh random key of the cipher (1: DES, 8 bytes; 2: AES-128, 16 bytes) in keyOut
 * (room for 16 bytes) and its length at keyOutLen; 0 for a null pointer, an unknown cipher or a
 * platform failure. */
CSP_API int32_t CSP_CALL CSP_GenKey(int32_t cipher, uint8_t* keyOut, CSP_DWORD* keyOutLen);
/* 1 when the key container that the certificate with that serial text names accepts pin as its
 * signature PIN; 0 when it refuses it or the certificate or its container cannot be reached. The
 * container is opened silently: no provider asks the user anything. */
CSP_API int32_t CSP_CALL CSP_VerifyCertPin(const CSP_WCHAR* serial, const CSP_WCHAR* pin);

/* Key containers */
/* 1 when at least one certificate of the PKCS #12 file moved with its private key into a new key
 * container of the provider (the first that cannot be imported ends the import); 0 otherwise. */
CSP_API int32_t CSP_CALL CSP_ImportEncryptionCart(const uint8_t* pfx, int32_t pfxLen,
                                                  const CSP_WCHAR* password,
                                                  CSP_CStringW providerName);
/* The length of the serial text written into serialOut: that of the first exchange certificate
 * among the provider's container certificates (null: the default provider) whose subject name
 * text equals subject. -1, serialOut untouched, when subject is null, none matches or the text does
 * not fit serialOutChars. */
CSP_API int32_t CSP_CALL CSP_GetCertSerialBySubject(const CSP_WCHAR* providerName,
                                                    const CSP_WCHAR* subject, CSP_WCHAR* serialOut,
                                                    int32_t serialOutChars);
/* 1 when the provider opened for the scan, whatever was deleted: every key container whose
 * certificate has that serial text is deleted; 0 when the provider does not open. */
CSP_API int32_t CSP_CALL CSP_DellSignCart(CSP_CStringW serial, CSP_CStringW providerName);

/* Self-test */
/* 1 when every check of the fixed sequence held on the personal store (one whose signing
 * certificates come from the issuers "Brixholt" and "OSMK", at least one of each, the first "OSMK"
 * one with an exchange certificate of its subject and the first "Brixholt" one with a key that
 * signs); 0 otherwise. */
CSP_API int32_t CSP_CALL CSP_Tester(void);

#ifdef __cplusplus
}
#endif

#endif /* QLSIGNCSP_H */
