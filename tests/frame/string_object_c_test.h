// The public header's string helpers as a C program uses them: string_object_c_test.c is C.
#ifndef QLSIGN_TESTS_FRAME_STRING_OBJECT_C_TEST_H
#define QLSIGN_TESTS_FRAME_STRING_OBJECT_C_TEST_H

#include <stddef.h>

#include "QLSignCsp.h"

#ifdef __cplusplus
extern "C" {
#endif

size_t StringObjectC_HeaderSize(void);
CSP_CStringW StringObjectC_FromText(const CSP_WCHAR* text);
CSP_CStringW StringObjectC_Copy(CSP_CStringW s);
void StringObjectC_Release(CSP_CStringW s);
int32_t StringObjectC_Length(CSP_CStringW s);
int32_t StringObjectC_ReferenceCount(CSP_CStringW s);

// A manager written in C: the default manager's operations, except that Free is counted.
CSP_StringManager* StringObjectC_CountingManager(void);
int StringObjectC_FreeCount(void);

#ifdef __cplusplus
}
#endif

#endif  // QLSIGN_TESTS_FRAME_STRING_OBJECT_C_TEST_H
