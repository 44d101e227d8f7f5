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
/* The signature comes most significant byte first and is reversed in place: after the call the
 * caller's buffer holds it in the platform's order, whatever the result. */
CSP_API int32_t CSP_CALL CSP_VerifyBareSignData(const uint8_t* certificate, int32_t certificateLen,
                                                const uint8_t* data, int32_t dataLen,
                                                uint8_t* signature, int32_t signatureLen);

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
