/*
 * Checks the hex text that WriteSerialText makes of a certificate's serial number and how it
 * treats the caller's buffer. Each test builds a certificate with only a serial number, fills a
 * buffer with a sentinel and then looks at which units were changed. Together they fix the digit
 * order, the clearing of the rest of the buffer and the refusal of a buffer that is too small.
 */
#include "text/serial_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/text_test_support.h"

namespace {

using qlsign::test::SerialOnlyCertificate;
using qlsign::test::Wide;
using qlsign::text::WideString;
using qlsign::text::WriteSerialText;

// Neither zero nor a hex digit, so an untouched unit can't be mistaken for text or for a cleared
// one.
constexpr WCHAR kSentinel = 0x2A2A;

TEST(SerialText, MostSignificantByteFirstInUppercaseWithLeadingZeros) {
  struct Case {
    std::vector<BYTE> held;
    const char* text;
  };
  // The bytes are held least significant first, so 01 AB 0C reads 0CAB01.
  const Case cases[] = {
      {{0x01, 0xAB, 0x0C}, "0CAB01"},
      {{0x05}, "05"},
      {{0xFF, 0x00, 0x8F, 0x00}, "008F00FF"},  // a sign byte of 00 is part of the number
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const SerialOnlyCertificate certificate(c.held);
    std::vector<WCHAR> buffer(128, kSentinel);
    ASSERT_EQ(WriteSerialText(certificate.get(), buffer.data(), buffer.size()), buffer.data());
    EXPECT_EQ(WideString(buffer.data()), Wide(c.text));
  }
}

TEST(SerialText, ClearsTheWholeBufferAfterTheText) {
  const SerialOnlyCertificate sixteenBytes(std::vector<BYTE>(16, 0x3C));
  std::vector<WCHAR> buffer(128, kSentinel);
  ASSERT_NE(WriteSerialText(sixteenBytes.get(), buffer.data(), buffer.size()), nullptr);
  std::string expected;
  for (int i = 0; i < 16; ++i) expected += "3C";
  EXPECT_EQ(WideString(buffer.data(), 32), Wide(expected));
  // Sixteen bytes take 32 units; units 32 to 127 must all be zero, not just the terminator.
  for (size_t i = 32; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0) << i;
}

TEST(SerialText, ATextThatDoesNotFitIsNotWrittenAtAll) {
  struct Case {
    size_t serialBytes;
    size_t bufferChars;
    bool fits;
  };
  // The text needs two units per byte and one for the terminator: 63 bytes take 127 and fit in
  // 128, 64 take 129 and don't. Even an empty serial needs one unit.
  const Case cases[] = {
      {63, 128, true}, {64, 128, false}, {20, 41, true}, {20, 40, false},
      {1, 3, true},    {1, 2, false},    {0, 1, true},   {0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.serialBytes) + " bytes into " + std::to_string(c.bufferChars));
    const SerialOnlyCertificate certificate(std::vector<BYTE>(c.serialBytes, 0xA5));
    std::vector<WCHAR> buffer(c.bufferChars + 1, kSentinel);  // one more to catch an overrun
    WCHAR* result = WriteSerialText(certificate.get(), buffer.data(), c.bufferChars);
    EXPECT_EQ(result != nullptr, c.fits);
    EXPECT_EQ(buffer[c.bufferChars], kSentinel);
    if (!c.fits) {
      // A refused call must leave no partial text behind.
      for (WCHAR unit : buffer) EXPECT_EQ(unit, kSentinel);
    } else {
      EXPECT_EQ(WideString(buffer.data()).size(), 2 * c.serialBytes);
    }
  }
}

}  // namespace
