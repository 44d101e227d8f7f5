// The last error belongs to the calling thread.
#include <thread>

#include <gtest/gtest.h>

#include "cryptoapi.h"

namespace {

// Checks that GetLastError reads what its own thread last set, and that a second thread neither
// inherits that value nor changes it by failing.
TEST(LastError, IsKeptPerThread) {
  SetLastError(11);
  DWORD seen_by_other = 0;
  DWORD failure_in_other = 0;
  std::thread other([&] {
    // Read before the failing call, which replaces this thread's value.
    seen_by_other = GetLastError();
    HCRYPTHASH hash = 0;
    EXPECT_FALSE(CryptCreateHash(0, CALG_MD5, 0, 0, &hash));
    failure_in_other = GetLastError();
  });
  // The join must come before the reads of the variables the lambda writes.
  other.join();
  EXPECT_EQ(seen_by_other, 0u) << "a new thread starts with no error";
  EXPECT_EQ(failure_in_other, DWORD{ERROR_INVALID_PARAMETER});
  EXPECT_EQ(GetLastError(), 11u) << "another thread's failure changed this thread's error";
}

TEST(LastError, SetLastErrorIsWhatGetLastErrorReads) {
  SetLastError(NTE_BAD_DATA);
  EXPECT_EQ(GetLastError(), NTE_BAD_DATA);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SUCCESS});
}

}  // namespace
