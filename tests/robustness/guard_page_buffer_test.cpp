// The guard-page buffer itself: one byte beyond either end faults, and the canary tells written
// bytes from unwritten ones.
#include <gtest/gtest.h>

#include "robustness/guard_page_buffer.h"

namespace qlsign::test {
namespace {

// Through a volatile pointer, so that the compiler keeps the access.
void Touch(std::uint8_t* at) {
  volatile std::uint8_t* const byte = at;
  *byte = static_cast<std::uint8_t>(*byte + 1);
}

TEST(GuardPageBufferDeathTest, OneByteBeyondEitherEndFaults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{5000}}) {
    SCOPED_TRACE(size);
    GuardPageBuffer after(size, GuardSide::kAfter);
    GuardPageBuffer before(size, GuardSide::kBefore);
    if (size > 0) {
      Touch(after.data() + size - 1);
      Touch(before.data());
    }
    EXPECT_DEATH(Touch(after.data() + size), "");
    EXPECT_DEATH(Touch(before.data() - 1), "");
  }
}

TEST(GuardPageBuffer, TheCanaryShowsWhatWasWritten) {
  GuardPageBuffer buffer(std::vector<std::uint8_t>{1, 2}, GuardSide::kAfter);
  ASSERT_EQ(buffer.size(), 2u);
  EXPECT_FALSE(buffer.Untouched());
  EXPECT_FALSE(buffer.Untouched(1, 2));
  GuardPageBuffer blank(8);
  EXPECT_TRUE(blank.Untouched());
  blank.data()[5] = 0;
  EXPECT_TRUE(blank.Untouched(0, 5));
  EXPECT_FALSE(blank.Untouched(0, 6));
  EXPECT_TRUE(blank.Untouched(6, 8));
}

}  // namespace
}  // namespace qlsign::test
