/*
 * Builds blobs for cipher codes 1, 2 and 3 and compares their leading bytes, header first and key
 * from offset 12.
 */
#include "primitives/plaintext_key_blob.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

using qlsign::primitives::CipherParametersOf;
using qlsign::primitives::PlaintextKeyBlob;

std::vector<uint8_t> Head(const PlaintextKeyBlob& blob, size_t count) {
  return {blob.data(), blob.data() + count};
}

TEST(PlaintextKeyBlob, HasThePlatformsLayoutForEachCipherCode) {
  const uint8_t key[32] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC,
                           0xBA, 0x98, 0x76, 0x54, 0x32, 0x10, 0xFF, 0xFF, 0xFF, 0xFF};
  const PlaintextKeyBlob des(CipherParametersOf(1), key);
  // Byte 8 holds the key length, 8, and the key fills bytes 12 to 19. The last 0x00 shows that the
  // ninth key byte, 0xFE, was not copied.
  EXPECT_EQ(Head(des, 21),
            (std::vector<uint8_t>{0x08, 0x02, 0x00, 0x00, 0x01, 0x66, 0x00, 0x00, 0x08, 0x00, 0x00,
                                  0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x00}));
  const PlaintextKeyBlob aes(CipherParametersOf(2), key);
  EXPECT_EQ(Head(aes, 12), (std::vector<uint8_t>{0x08, 0x02, 0x00, 0x00, 0x0E, 0x66, 0x00, 0x00,
                                                 0x10, 0x00, 0x00, 0x00}));
  EXPECT_EQ(aes.data()[12 + 15], 0x10);
  // key[16] is 0xFF, so a zero here proves the copy stopped after 16 bytes.
  EXPECT_EQ(aes.data()[12 + 16], 0x00);
  // An unknown code names algorithm 0 with no key bytes; the key is not read at all.
  const PlaintextKeyBlob none(CipherParametersOf(3), nullptr);
  EXPECT_EQ(Head(none, 13), (std::vector<uint8_t>{0x08, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The size is the same for every cipher: 12 header bytes plus room for 32 key bytes.
  EXPECT_EQ(PlaintextKeyBlob::size(), 44u);
}

}  // namespace
