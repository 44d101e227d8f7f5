// Conversion between UTF-8 and wide text through the platform's calls: on POSIX against
// cryptoapi/, under Wine against kernel32. CP_UTF8 is named explicitly, since the ANSI code page
// of a Wine prefix is not UTF-8.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/expect_fails_with.h"
#include "common/wine_detection.h"
#include "platform_test_support.h"

namespace qlsign::test {
namespace {

using Wide = std::basic_string<WCHAR>;

// Copies unit by unit, so a character outside the basic plane stays two WCHARs and the expected
// text can be written as a u"" literal.
Wide WideOf(std::u16string_view text) {
  return Wide(text.begin(), text.end());
}

TEST(CodePages, Utf8BecomesWideTextWithItsTerminatorAndSizeQueries) {
  const char text[] = "A\xC3\x84\xE2\x82\xAC\xE4\xB8\xAD\xF0\x9F\x94\x91";  // AÄ€中🔑
  // A, U+00C4, U+20AC and U+4E2D take one unit each, U+1F511 takes a surrogate pair, and the
  // terminator adds one: 4 + 2 + 1 = 7.
  const Wide expected = WideOf(u"A\u00C4\u20AC\u4E2D\U0001F511");
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), 7);
  // Filled with a non-zero value, so the terminator found when the buffer is read back as a C
  // string must have been written by the call.
  std::vector<WCHAR> wide(7, 0x7777);
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), 7), 7);
  EXPECT_EQ(Wide(wide.data()), expected);
  // A counted input takes no terminator.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 3, wide.data(), 7), 2);
  // Six units would hold the text without its terminator; the call fails rather than cutting the
  // text short.
  EXPECT_FAILS_WITH(MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), 6),
                    ERROR_INSUFFICIENT_BUFFER);
  // A length of 0 is a bad argument, not an empty text; only -1 stands for "up to the terminator".
  EXPECT_FAILS_WITH(MultiByteToWideChar(CP_UTF8, 0, text, 0, wide.data(), 7),
                    ERROR_INVALID_PARAMETER);
}

TEST(CodePages, MalformedUtf8IsReplacedOrRefusedAsAsked) {
  // 0xC3 opens a two-byte sequence, but "(" cannot continue it, and 0xFF occurs nowhere in UTF-8.
  // Each bad byte becomes one U+FFFD and the "(" survives, which gives 5 units and the terminator.
  const char malformed[] = "a\xC3(b\xFF";
  std::vector<WCHAR> wide(8, 0);
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, malformed, -1, wide.data(), 8), 6);
  EXPECT_EQ(Wide(wide.data()), WideOf(u"a\uFFFD(b\uFFFD"));
  EXPECT_FAILS_WITH(
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, malformed, -1, wide.data(), 8),
      ERROR_NO_UNICODE_TRANSLATION);
}

TEST(CodePages, WideTextBecomesUtf8AndALoneSurrogateIsReplacedOrRefused) {
  const Wide text = WideOf(u"\u00C4\u20AC\u4E2D");
  // Two bytes for U+00C4, three each for U+20AC and U+4E2D, and the terminator: 2 + 3 + 3 + 1 = 9.
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr), 9);
  char narrow[9] = {};
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow, 9, nullptr, nullptr), 9);
  EXPECT_EQ(std::string(narrow), "\xC3\x84\xE2\x82\xAC\xE4\xB8\xAD");
  EXPECT_FAILS_WITH(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow, 8, nullptr, nullptr),
                    ERROR_INSUFFICIENT_BUFFER);

  // A high surrogate followed by "y" has no partner. Its replacement U+FFFD takes three bytes in
  // UTF-8, so the result is 1 + 3 + 1 bytes and the terminator, 6 in all.
  const WCHAR lone[] = {'x', 0xD800, 'y', 0};
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, -1, narrow, 9, nullptr, nullptr), 6);
  EXPECT_EQ(std::string(narrow), "x\xEF\xBF\xBDy");
  EXPECT_FAILS_WITH(
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, narrow, 9, nullptr, nullptr),
      ERROR_NO_UNICODE_TRANSLATION);
}

// As the platform documents it: UTF-8 has no default character to report.
TEST(CodePages, Utf8TakesNoDefaultCharacter) {
  QLSIGN_SKIP_UNDER_WINE("Wine accepts a default-character report for CP_UTF8");
  const WCHAR text[] = {'x', 0};
  char narrow[4] = {};
  BOOL used = TRUE;
  // The two default-character arguments are passed one at a time, so each must be refused by
  // itself.
  EXPECT_FAILS_WITH(WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, 4, nullptr, &used),
                    ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, 4, "?", nullptr),
                    ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qlsign::test
