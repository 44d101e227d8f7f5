/*
 * Passes all 256 byte values through the hex writer in one call, then checks the text at three
 * places and pair by pair against snprintf.
 */
#include "primitives/digest_hex.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(DigestHex, EveryByteValueBecomesTwoLowercaseDigitsHighNibbleFirst) {
  uint8_t bytes[256];
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
  uint8_t text[513];
  // A marker sits just past the 512 digits and would be overwritten by a terminator.
  text[512] = '#';
  qlsign::primitives::WriteDigestHex(bytes, 256, text);
  EXPECT_EQ(text[512], '#') << "no terminator, nothing past the text";
  const std::string written(reinterpret_cast<const char*>(text), 512);
  EXPECT_EQ(written.substr(0, 8), "00010203");
  EXPECT_EQ(written.substr(2 * 0x9F, 6), "9fa0a1");
  EXPECT_EQ(written.substr(2 * 0xFE), "feff");
  for (int i = 0; i < 256; ++i) {
    char expected[3];
    std::snprintf(expected, sizeof expected, "%02x", i);
    EXPECT_EQ(written.substr(2 * i, 2), expected);
  }
}

}  // namespace
