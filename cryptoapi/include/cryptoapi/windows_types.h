// The platform's basic types, with the platform's names and widths.
#ifndef CRYPTOAPI_WINDOWS_TYPES_H
#define CRYPTOAPI_WINDOWS_TYPES_H

#include <stdint.h>

#include "cryptoapi/symbol_names.h"

#ifdef __cplusplus
// Not wchar_t, which is commonly 32 bits wide on POSIX hosts; text here is made of 16-bit units.
typedef char16_t WCHAR;
#else
typedef uint_least16_t WCHAR; /* what char16_t is in C */
#endif

typedef int32_t BOOL;
typedef uint8_t BYTE;
// Fixed at 32 bits, because unsigned long is 64 bits on many 64-bit hosts and would change the
// record layouts.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef uint32_t ALG_ID;
typedef uintptr_t ULONG_PTR;
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t UINT_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPWSTR;
typedef const char* LPCSTR;
typedef char* LPSTR;

// Integers wide enough to hold a pointer, unlike the void* handles below, so 0 rather than a null
// pointer stands for no handle.
typedef ULONG_PTR HCRYPTPROV;
typedef ULONG_PTR HCRYPTHASH;
typedef ULONG_PTR HCRYPTKEY;
typedef void* HCERTSTORE;
typedef void* HWND;
typedef void* HINSTANCE;
typedef HINSTANCE HMODULE;

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// The longest path the platform's file functions take, in characters, without the terminator.
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

#endif  // CRYPTOAPI_WINDOWS_TYPES_H
