// Tells whether the Windows build of a test runs under Wine, whose CryptoAPI differs from
// Windows' in a few documented places; such tests skip there with the reason printed.
#ifndef QLSIGN_TESTS_COMMON_WINE_DETECTION_H
#define QLSIGN_TESTS_COMMON_WINE_DETECTION_H

#ifdef _WIN32
#include <windows.h>
#endif

namespace qlsign::test {

inline bool RunningUnderWine() {
#ifdef _WIN32
  // Wine's ntdll exports wine_get_version; Windows' does not.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace qlsign::test

// Skips the current test under Wine, printing why.
#define QLSIGN_SKIP_UNDER_WINE(reason)               \
  do {                                               \
    if (::qlsign::test::RunningUnderWine()) {        \
      GTEST_SKIP() << "skipped under Wine: " reason; \
    }                                                \
  } while (false)

#endif  // QLSIGN_TESTS_COMMON_WINE_DETECTION_H
