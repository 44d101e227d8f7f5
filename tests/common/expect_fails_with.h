// Asserts that a platform call fails and leaves a given code as the thread's last error.
#ifndef QLSIGN_TESTS_COMMON_EXPECT_FAILS_WITH_H
#define QLSIGN_TESTS_COMMON_EXPECT_FAILS_WITH_H

#include <gtest/gtest.h>

#define EXPECT_FAILS_WITH(call, code)                             \
  do {                                                            \
    SetLastError(0);                                              \
    EXPECT_FALSE(call);                                           \
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(code)) << #call; \
  } while (false)

#endif  // QLSIGN_TESTS_COMMON_EXPECT_FAILS_WITH_H
