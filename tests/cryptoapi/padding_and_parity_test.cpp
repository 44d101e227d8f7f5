// PKCS #5 padding checks and DES key parity, the two byte-level rules the key code relies on.
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "ciphers/key_generation.h"
#include "ciphers/pkcs5_padding.h"

namespace cryptoapi {
namespace {

// Compares the padding reader, the padded length and the padding writer with fixed values, then
// runs the parity setter over the 256 byte values; a PaddingCase pairs a last block with its
// padding length, nullopt where the padding must be refused.
struct PaddingCase {
  std::vector<std::uint8_t> last_block;
  std::optional<std::size_t> padding;
};

TEST(Pkcs5Padding, AcceptsOnlyRunsOfTheCountByte) {
  const PaddingCase cases[] = {
      {{1, 2, 3, 4, 5, 6, 7, 1}, 1},
      {{1, 2, 3, 4, 5, 3, 3, 3}, 3},
      {{8, 8, 8, 8, 8, 8, 8, 8}, 8},
      {{1, 2, 3, 4, 5, 6, 7, 0}, std::nullopt},  // count 0
      {{9, 9, 9, 9, 9, 9, 9, 9}, std::nullopt},  // longer than the block
      {{1, 2, 3, 4, 5, 2, 3, 3}, std::nullopt},  // a wrong byte inside the run
      {{1, 2, 3, 4, 5, 6, 3, 3}, std::nullopt},
      {std::vector<std::uint8_t>(16, 16), 16},
  };
  for (const PaddingCase& c : cases) {
    EXPECT_EQ(PaddingLength(c.last_block), c.padding) << int(c.last_block.back());
  }
}

TEST(Pkcs5Padding, AlwaysAddsOneToABlockOfBytes) {
  EXPECT_EQ(PaddedLength(0, 8), 8u);
  EXPECT_EQ(PaddedLength(7, 8), 8u);
  EXPECT_EQ(PaddedLength(8, 8), 16u);
  EXPECT_EQ(PaddedLength(16, 16), 32u);
  // Needs more than 32 bits: 0xFFFFFFFF leaves 15 over a multiple of 16, so one byte fills the
  // block, and a 32-bit sum would wrap to 0.
  EXPECT_EQ(PaddedLength(0xFFFFFFFFu, 16), 0x100000000u);
  std::array<std::uint8_t, 5> padding{};
  WritePadding(padding);
  EXPECT_EQ(padding, (std::array<std::uint8_t, 5>{5, 5, 5, 5, 5}));
}

TEST(DesParity, GivesEveryByteAnOddNumberOfOnes) {
  std::array<BYTE, 256> bytes{};
  // Each byte starts equal to its index, so i still gives the original value after the call.
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<BYTE>(i);
  SetOddParity(bytes);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(__builtin_popcount(bytes[i]) % 2, 1) << i;
    EXPECT_EQ(bytes[i] & 0xFE, i & 0xFE) << "only the low bit may change";
  }
}

}  // namespace
}  // namespace cryptoapi
