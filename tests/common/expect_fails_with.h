// Asserts that a platform call fails and leaves a given code as the thread's last error. The
// last error is set to a marker first, so that a failure that sets no code (the marker is left)
// is told from one that sets the expected code, even when that code is 0.
#ifndef QLSIGN_TESTS_COMMON_EXPECT_FAILS_WITH_H
#define QLSIGN_TESTS_COMMON_EXPECT_FAILS_WITH_H

#include <ios>

#include <gtest/gtest.h>

namespace qlsign::test {
inline constexpr unsigned long kLastErrorMarker = 0xdeadbeef;
}  // namespace qlsign::test

#define EXPECT_FAILS_WITH(call, code)                                   \
  do {                                                                  \
    SetLastError(static_cast<DWORD>(::qlsign::test::kLastErrorMarker)); \
    EXPECT_FALSE(call);                                                 \
    const DWORD qlsignLastError = GetLastError();                       \
    EXPECT_EQ(qlsignLastError, static_cast<DWORD>(code))                \
        << #call << ": last error 0x" << std::hex << qlsignLastError;   \
  } while (false)

#endif  // QLSIGN_TESTS_COMMON_EXPECT_FAILS_WITH_H
