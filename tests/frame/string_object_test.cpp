/*
 * Checks the reference-counted wide string from both of its sides: the C helpers of the public
 * header and the library's TakenString, which owns one reference and gives it up when destroyed.
 * Most tests make a string through a manager that counts its frees, pass it through copies, moves
 * or a TakenString scope, and read the counts afterwards. The managers are a C++ class, the
 * library's own, the default one and one written in C, so that each string is seen to return to
 * the manager it came from. A count of -1 marks a locked string, which is copied rather than
 * shared. Inner braces in the tests end a TakenString at a chosen point, and the checks after them
 * depend on that.
 */
#include "frame/string_object.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frame/string_object_c_test.h"

namespace qlsign::frame {
namespace {

using Text = std::u16string;

// Reads up to the first NUL and turns a null pointer into an empty text, so a null string and an
// empty one look alike here; tests that care compare the pointer.
Text Characters(const CSP_WCHAR* text) {
  return text ? Text(reinterpret_cast<const char16_t*>(text)) : Text();
}

// A manager in the class library's form: a class whose virtual member functions are the five
// operations in their order, reached through our table with the platform's member-function
// convention. Counts allocations and frees; can be told to refuse allocations.
class ClassManager {
 public:
  // No virtual destructor is declared, and the order of these functions is fixed: the helpers call
  // them by their position in the table, so another virtual function among them would shift the
  // rest.
  virtual CSP_StringData* Allocate(int32_t charCount, int32_t charSize) {
    if (refuse) return nullptr;
    // Header and characters share one block, with room for a terminator beyond charCount: "ab"
    // needs 24 + (2 + 1) * 2 = 30 bytes with 8-byte pointers.
    auto* data = static_cast<CSP_StringData*>(
        std::malloc(sizeof(CSP_StringData) + (std::size_t(charCount) + 1) * charSize));
    if (data == nullptr) return nullptr;
    *data = {Interface(), 0, charCount, 1};
    // Writes the terminator at the first character, directly behind the header, so the new string
    // reads as empty, in keeping with its length of 0.
    std::memset(data + 1, 0, charSize);
    ++allocations;
    return data;
  }
  virtual void Free(CSP_StringData* data) {
    ++frees;
    // The nil string is a member of this object and not from malloc, so it must not reach free.
    // The call is counted all the same.
    if (data != &nil.header) std::free(data);
  }
  virtual CSP_StringData* Reallocate(CSP_StringData* data, int32_t charCount, int32_t charSize) {
    // May move the block, so pointers to the old characters are stale after success. On failure
    // realloc leaves the old block as it was, and the caller still owns it.
    auto* moved = static_cast<CSP_StringData*>(
        std::realloc(data, sizeof(CSP_StringData) + (std::size_t(charCount) + 1) * charSize));
    if (moved != nullptr) moved->allocatedLength = charCount;
    return moved;
  }
  virtual CSP_StringData* GetNilString() {
    // Hands out a reference of its own, which the caller releases like that of any other string.
    CSP_StringData_AddReference(&nil.header);
    return &nil.header;
  }
  virtual CSP_StringManager* Clone() { return Interface(); }

  // Works because the compiler puts the pointer to the virtual table at the start of the object,
  // where CSP_StringManager has its vtbl.
  CSP_StringManager* Interface() { return reinterpret_cast<CSP_StringManager*>(this); }

  bool refuse = false;
  int allocations = 0;
  int frees = 0;
  // Starts with a count of 2, so a balanced GetNilString and release goes 2, 3, 2 and does not
  // reach Free.
  CSP_StringNil nil{{Interface(), 0, 0, 2}, {0}};
};

// Passes the length explicitly and returns a string with one reference, which the test has to
// release or hand over.
CSP_CStringW Make(CSP_StringManager* manager, const Text& text) {
  return CSP_CStringW_Make(manager, reinterpret_cast<const CSP_WCHAR*>(text.c_str()),
                           static_cast<int32_t>(text.size()));
}

TEST(StringObjectLayout, HeaderPrecedesTheCharacters) {
  const bool narrow = sizeof(void*) == 4;
  struct Field {
    const char* name;
    std::size_t offset;
    std::size_t expected;
  };
  // The three numbers follow the pointer without a gap: with 8-byte pointers they lie at 8, 12 and
  // 16.
  const Field fields[] = {
      {"manager", offsetof(CSP_StringData, manager), 0},
      {"length", offsetof(CSP_StringData, length), narrow ? 4u : 8u},
      {"allocatedLength", offsetof(CSP_StringData, allocatedLength), narrow ? 8u : 12u},
      {"referenceCount", offsetof(CSP_StringData, referenceCount), narrow ? 12u : 16u},
  };
  for (const Field& field : fields) EXPECT_EQ(field.offset, field.expected) << field.name;
  EXPECT_EQ(sizeof(CSP_StringData), narrow ? 16u : 24u);
  EXPECT_EQ(StringObjectC_HeaderSize(), sizeof(CSP_StringData));

  ClassManager manager;
  CSP_CStringW s = Make(manager.Interface(), u"ab");
  // The string's pointer aims at the characters, so the header is found by stepping back by its
  // size. Copying raw bytes from there checks the real memory, independently of the struct's
  // member names.
  auto* base = reinterpret_cast<unsigned char*>(s.pszData) - sizeof(CSP_StringData);
  CSP_StringManager* storedManager;
  int32_t numbers[3];
  std::memcpy(&storedManager, base, sizeof storedManager);
  std::memcpy(numbers, base + sizeof(void*), sizeof numbers);
  EXPECT_EQ(storedManager, manager.Interface());
  EXPECT_EQ(numbers[0], 2);  // length
  EXPECT_EQ(numbers[1], 2);  // allocated length
  EXPECT_EQ(numbers[2], 1);  // reference count
  // The terminator follows the two characters and is not part of the length.
  EXPECT_EQ(s.pszData[2], 0);
  CSP_CStringW_Release(s);
  EXPECT_EQ(manager.frees, 1);
}

// The caller hands over one reference; the export gives it up.
TEST(TakenString, GivesUpTheCallersReference) {
  struct Case {
    const char* name;
    int callerCopies;  // references the caller keeps besides the one it hands over
    int expectedFrees;
  };
  const Case cases[] = {{"count 1: freed", 0, 1}, {"count 2: survives", 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClassManager manager;
    CSP_CStringW argument = Make(manager.Interface(), u"Provider");
    // The result is dropped on purpose: a copy of an unlocked string is the same pointer with the
    // count raised, here from 1 to 2.
    for (int i = 0; i < c.callerCopies; ++i) CSP_CStringW_Copy(argument);
    { TakenString taken(argument); }
    EXPECT_EQ(manager.frees, c.expectedFrees);
    if (c.callerCopies > 0) {
      // The handed-over reference is gone and the caller's remain: 2 - 1 = 1 in the second case.
      // In the first case the string is already freed, so it must not be touched.
      EXPECT_EQ(CSP_CStringW_ReferenceCount(argument), c.callerCopies);
      EXPECT_EQ(Characters(argument.pszData), u"Provider");
      for (int i = 0; i < c.callerCopies; ++i) CSP_CStringW_Release(argument);
      EXPECT_EQ(manager.frees, 1);
    }
  }
}

// The operation's copy: shared when the string is ours and unlocked, private otherwise; its release
// never frees the caller's string, and the caller's reference frees it through its own manager.
TEST(TakenString, OperationCopySharesOnlyUnlockedStringsOfOurs) {
  struct Case {
    const char* name;
    bool ours;
    bool locked;
    bool shared;
  };
  const Case cases[] = {
      {"ours", true, false, true},
      {"ours, locked", true, true, false},
      {"another manager", false, false, false},
      {"another manager, locked", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClassManager other;
    CSP_CStringW argument =
        Make(c.ours ? LibraryStringManager() : other.Interface(), u"CN=Example");
    // A caller's copy keeps the string observable after the call; a locked string has no copies.
    if (c.locked) {
      // Set directly in the header, with no copy made before, so that the string has one owner
      // when it is locked.
      CSP_CStringW_Header(argument)->referenceCount = -1;
    } else {
      CSP_CStringW_Copy(argument);
    }
    // Is 2 for an unlocked string, from Make and the extra copy, and -1 for a locked one.
    const int32_t before = CSP_CStringW_ReferenceCount(argument);
    {
      TakenString taken(argument);
      {
        // Lives in a scope of its own so that it ends before `taken`, and the effect of its
        // release can be seen separately.
        TakenString copy = taken.OperationCopy();
        EXPECT_EQ(Characters(copy.Text()), u"CN=Example");
        EXPECT_EQ(copy.Length(), 10);
        // A shared copy points to the very same characters; a private one has equal text at
        // another address.
        EXPECT_EQ(copy.Text() == argument.pszData, c.shared);
        // Sharing raises the count from 2 to 3. A private copy leaves it at 2, or at -1 if locked.
        EXPECT_EQ(CSP_CStringW_ReferenceCount(argument), c.shared ? before + 1 : before);
      }
      EXPECT_EQ(CSP_CStringW_ReferenceCount(argument), before);
      EXPECT_EQ(other.frees, 0);
      // The single allocation is the argument itself.
      EXPECT_EQ(other.allocations, c.ours ? 0 : 1);  // private copies come from our manager
    }
    // The locked string is gone by now, so its header is not read again. Only the class manager
    // counts frees, hence 0 for a string of the library's.
    if (c.locked) {  // a locked string has one owner: giving up its reference frees it
      EXPECT_EQ(other.frees, c.ours ? 0 : 1);
    } else {
      // From 2 down to 1: the extra copy still holds the string, and releasing it brings the free.
      EXPECT_EQ(CSP_CStringW_ReferenceCount(argument), before - 1);
      CSP_CStringW_Release(argument);
      EXPECT_EQ(other.frees, c.ours ? 0 : 1);
    }
  }
}

// Copies taken and given up on many threads at once: the count ends where it began and the string
// is freed once, by the last reference.
TEST(TakenString, ReferencesFromManyThreads) {
  ClassManager manager;
  CSP_CStringW shared = Make(manager.Interface(), u"shared");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Captures the handle by value, which copies the pointer without taking a reference.
    threads.emplace_back([shared] {
      // Each round raises the count and drops it again, 8 * 20000 = 160000 pairs together. The
      // reference held by the main thread keeps the count at 1 or above, so no thread can free the
      // string.
      for (int i = 0; i < 20000; ++i) TakenString taken(CSP_CStringW_Copy(shared));
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(CSP_CStringW_ReferenceCount(shared), 1);
  EXPECT_EQ(manager.frees, 0);
  { TakenString last(shared); }
  EXPECT_EQ(manager.frees, 1);
}

TEST(TakenString, MovesItsReference) {
  // Declared first and so destroyed last: the TakenString objects below release through it when
  // the test ends.
  ClassManager manager;
  CSP_CStringW argument = Make(manager.Interface(), u"x");
  TakenString first(argument);
  TakenString second(std::move(first));
  // The source of a move is left without a string, so its destructor has no reference to give up.
  EXPECT_EQ(first.Text(), nullptr);
  TakenString third(Make(manager.Interface(), u"y"));
  // Has to release "y" before taking over "x"; without that "y" would leak and the count of frees
  // would stay 0.
  third = std::move(second);
  EXPECT_EQ(manager.frees, 1);  // "y", replaced
  EXPECT_EQ(third.Text(), argument.pszData);
}

TEST(TakenString, NullSlotHasNoReference) {
  TakenString taken(CSP_CStringW{nullptr});
  EXPECT_EQ(taken.Text(), nullptr);
  EXPECT_EQ(taken.Length(), 0);
  // Copying nothing gives nothing: the result is null, not an empty string.
  EXPECT_EQ(taken.OperationCopy().Text(), nullptr);
}

TEST(StringHelpers, FailedAllocationGivesANullStringEveryHelperAccepts) {
  ClassManager manager;
  // Makes Allocate return null, so that Make has no block to fill.
  manager.refuse = true;
  CSP_CStringW s = Make(manager.Interface(), u"abc");
  EXPECT_EQ(s.pszData, nullptr);
  EXPECT_EQ(CSP_CStringW_Length(s), 0);
  EXPECT_EQ(CSP_CStringW_ReferenceCount(s), 0);
  EXPECT_EQ(CSP_CStringW_Copy(s).pszData, nullptr);
  CSP_CStringW_Release(s);
  // Releasing a null string must not reach the manager, as there is no block to free.
  EXPECT_EQ(manager.frees, 0);
}

TEST(StringHelpers, CopyOfALockedStringIsPrivate) {
  ClassManager manager;
  CSP_CStringW locked = Make(manager.Interface(), u"locked");
  CSP_CStringW_Header(locked)->referenceCount = -1;
  // A second reference cannot be recorded in a count of -1, so the copy gets a block and a count
  // of its own, and the lock on the original stays.
  CSP_CStringW copy = CSP_CStringW_Copy(locked);
  EXPECT_NE(copy.pszData, locked.pszData);
  EXPECT_EQ(Characters(copy.pszData), u"locked");
  EXPECT_EQ(CSP_CStringW_ReferenceCount(copy), 1);
  EXPECT_EQ(CSP_CStringW_ReferenceCount(locked), -1);
  CSP_CStringW_Release(copy);
  CSP_CStringW_Release(locked);
  // Two blocks, two frees: the private copy came from the same manager as the original.
  EXPECT_EQ(manager.frees, 2);
}

TEST(DefaultStringManager, NilStringIsNeverFreed) {
  CSP_StringManager* manager = CSP_StringManager_Default();
  CSP_StringData* nil = manager->vtbl->GetNilString(manager);
  // The nil string is shared by the users of this manager, so its count is not known in advance;
  // the test sets a lower bound and then compares with this reading.
  const CSP_LONG count = CSP_StringData_ReferenceCount(nil);
  EXPECT_GE(count, 3);
  EXPECT_EQ(nil->length, 0);
  EXPECT_EQ(CSP_StringData_Characters(nil)[0], 0);
  CSP_StringData_Release(nil);
  EXPECT_EQ(CSP_StringData_ReferenceCount(nil), count - 1);
  manager->vtbl->Free(manager, nil);  // ignored
  // Reads the header after Free to show that the nil string is still there with its manager in
  // place.
  EXPECT_EQ(nil->manager, manager);
}

TEST(DefaultStringManager, ReallocateKeepsTheCharactersAndNeverCutsThem) {
  CSP_CStringW s = CSP_CStringW_FromText(reinterpret_cast<const CSP_WCHAR*>(u"four"));
  CSP_StringManager* manager = CSP_StringManager_Default();
  CSP_StringData* data = CSP_CStringW_Header(s);
  // Four characters do not fit in 3, so the request is refused with null. The old block stays
  // valid, which the next call relies on.
  EXPECT_EQ(manager->vtbl->Reallocate(manager, data, 3, sizeof(CSP_WCHAR)), nullptr);
  // The block may move, so `s` must not be used from here on; the reference now goes with `data`,
  // which is released at the end.
  data = manager->vtbl->Reallocate(manager, data, 1000, sizeof(CSP_WCHAR));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->allocatedLength, 1000);
  EXPECT_EQ(Characters(CSP_StringData_Characters(data)), u"four");
  CSP_StringData_Release(data);
}

// Made, copied and released by C code; taken over by the library.
TEST(StringHelpersFromC, MakeCopyReleaseAndHandOver) {
  CSP_CStringW s = StringObjectC_FromText(reinterpret_cast<const CSP_WCHAR*>(u"from C"));
  ASSERT_NE(s.pszData, nullptr);
  EXPECT_EQ(StringObjectC_Length(s), 6);
  EXPECT_EQ(StringObjectC_ReferenceCount(s), 1);
  CSP_CStringW kept = StringObjectC_Copy(s);
  // The C copy shares the block, so the count of 2 covers both handles.
  EXPECT_EQ(kept.pszData, s.pszData);
  EXPECT_EQ(StringObjectC_ReferenceCount(s), 2);
  {
    TakenString taken(s);
    // The C unit's default manager is not the library's: the operation gets a private copy.
    EXPECT_NE(taken.OperationCopy().Text(), s.pszData);
  }
  // `taken` gave up the reference of `s`, and the private copy ended with its statement, so the
  // one of `kept` is left.
  EXPECT_EQ(StringObjectC_ReferenceCount(kept), 1);
  EXPECT_EQ(Characters(kept.pszData), u"from C");
  StringObjectC_Release(kept);
}

TEST(StringHelpersFromC, ManagerWrittenInCFreesTheLastReference) {
  // The manager is one static object whose counter outlives the test, so only the difference
  // counts.
  const int freesBefore = StringObjectC_FreeCount();
  CSP_CStringW s = Make(StringObjectC_CountingManager(), u"C manager");
  // Raises the count to 2, so the TakenString below takes it to 1 without a free, and the release
  // from C is the one that frees.
  StringObjectC_Copy(s);
  { TakenString taken(s); }
  EXPECT_EQ(StringObjectC_FreeCount(), freesBefore);
  StringObjectC_Release(s);
  EXPECT_EQ(StringObjectC_FreeCount(), freesBefore + 1);
}

TEST(StringHelpersFromC, NullTextGivesTheEmptyString) {
  CSP_CStringW s = StringObjectC_FromText(nullptr);
  // Unlike a failed allocation, a null text still gives a real string, with a terminator to read
  // and a reference to release.
  ASSERT_NE(s.pszData, nullptr);
  EXPECT_EQ(StringObjectC_Length(s), 0);
  EXPECT_EQ(s.pszData[0], 0);
  StringObjectC_Release(s);
}

}  // namespace
}  // namespace qlsign::frame
