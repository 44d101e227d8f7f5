// The reversal between the interface's byte order of bare signatures and the providers'.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "signatures/byte_reversal.h"

namespace qlsign::signatures {
namespace {

// The cases run from no bytes to six, with odd and even counts, and each buffer holds one byte
// more than it passes as the count.
TEST(ByteReversal, SwapsAroundTheMiddleInPlace) {
  const struct {
    std::string bytes;
    std::string reversed;
  } cases[] = {
      {"", ""}, {"a", "a"}, {"ab", "ba"}, {"abc", "cba"}, {"abcde", "edcba"}, {"abcdef", "fedcba"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<BYTE> buffer(c.bytes.begin(), c.bytes.end());
    buffer.push_back('!');  // beyond the count: untouched
    // For the empty case the count is 0 while the pointer is still valid and points at the '!'.
    ReverseBytes(buffer.data(), c.bytes.size());
    EXPECT_EQ(std::string(buffer.begin(), buffer.end() - 1), c.reversed);
    EXPECT_EQ(buffer.back(), '!');
  }
}

TEST(ByteReversal, AnOddCountLeavesTheMiddleByteWhereItIs) {
  // The values 0 to 254 all fit a BYTE and differ, so each byte shows where it went: index 0 gets
  // 254, and index 127 has 127 bytes on either side.
  std::vector<BYTE> signature(255);
  for (std::size_t i = 0; i < signature.size(); ++i) signature[i] = static_cast<BYTE>(i);
  ReverseBytes(signature.data(), signature.size());
  EXPECT_EQ(signature[127], 127);
  EXPECT_EQ(signature[0], 254);
  EXPECT_EQ(signature[254], 0);
  // Reversing twice must restore the original order.
  ReverseBytes(signature.data(), signature.size());
  for (std::size_t i = 0; i < signature.size(); ++i) ASSERT_EQ(signature[i], i);
}

}  // namespace
}  // namespace qlsign::signatures
