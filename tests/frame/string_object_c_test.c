/* Compiled as C11: the string helpers of the public header are usable from C. */
#include "QLSignCsp.h"

#include "frame/string_object_c_test.h"

/* One pointer and three 32-bit numbers: 4 + 12 = 16 bytes with 4-byte pointers. With 8-byte
   pointers 8 + 12 = 20, padded to 24 so that the pointer stays aligned in an array. */
_Static_assert(sizeof(CSP_StringData) == (sizeof(void*) == 4 ? 16 : 24),
               "the header C sees is the one the library sees");

/* Gives the size as the C compiler computes it, for the C++ test to compare with its own. */
size_t StringObjectC_HeaderSize(void) {
  return sizeof(CSP_StringData);
}

CSP_CStringW StringObjectC_FromText(const CSP_WCHAR* text) {
  return CSP_CStringW_FromText(text);
}

CSP_CStringW StringObjectC_Copy(CSP_CStringW s) {
  return CSP_CStringW_Copy(s);
}

void StringObjectC_Release(CSP_CStringW s) {
  CSP_CStringW_Release(s);
}

int32_t StringObjectC_Length(CSP_CStringW s) {
  return CSP_CStringW_Length(s);
}

int32_t StringObjectC_ReferenceCount(CSP_CStringW s) {
  return CSP_CStringW_ReferenceCount(s);
}

/* Laid out as the default manager, so that its operations apply, with a counter after it. */
typedef struct CountingManager {
  /* Must stay the first member: CountingFree gets a pointer to the manager inside it and casts
     that back to the whole CountingManager. */
  CSP_DefaultStringManager base;
  int frees;
} CountingManager;

static CSP_StringData* CSP_STRING_MANAGER_CALL CountingAllocate(CSP_StringManager* self,
                                                                int32_t charCount,
                                                                int32_t charSize) {
  /* Passes `self` on rather than the default manager, so that the strings belong to this manager
     and their last release arrives at CountingFree. */
  return CSP_DefaultStringManager_Allocate(self, charCount, charSize);
}

static void CSP_STRING_MANAGER_CALL CountingFree(CSP_StringManager* self, CSP_StringData* data) {
  /* Counts calls, whatever `data` is, before the default operation decides what to do with it. */
  ++((CountingManager*)(void*)self)->frees;
  CSP_DefaultStringManager_Free(self, data);
}

static CSP_StringData* CSP_STRING_MANAGER_CALL CountingReallocate(CSP_StringManager* self,
                                                                  CSP_StringData* data,
                                                                  int32_t charCount,
                                                                  int32_t charSize) {
  return CSP_DefaultStringManager_Reallocate(self, data, charCount, charSize);
}

static CSP_StringData* CSP_STRING_MANAGER_CALL CountingGetNilString(CSP_StringManager* self) {
  return CSP_DefaultStringManager_GetNilString(self);
}

static CSP_StringManager* CSP_STRING_MANAGER_CALL CountingClone(CSP_StringManager* self) {
  /* Hands out the same object, so frees through a clone land in the same counter. */
  return self;
}

static CountingManager* Counting(void) {
  /* The entries are positional and must keep the order of the table's members: allocate, free,
     reallocate, nil string, clone. */
  static const CSP_StringManagerVtbl vtbl = {CountingAllocate, CountingFree, CountingReallocate,
                                             CountingGetNilString, CountingClone};
  /* The nil string inside names its own manager, has length and capacity 0, and starts with a
     count of 2, so one balanced reference and release does not bring it to zero. Static storage
     allows the object's own address in its initialiser. */
  static CountingManager manager = {{{&vtbl}, {{&manager.base.manager, 0, 0, 2}, {0}}}, 0};
  return &manager;
}

CSP_StringManager* StringObjectC_CountingManager(void) {
  return &Counting()->base.manager;
}

/* The counter runs on for the life of the program and is not reset, so callers compare it with an
   earlier reading. */
int StringObjectC_FreeCount(void) {
  return Counting()->frees;
}
