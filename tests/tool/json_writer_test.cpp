// The --json output and the escaped names of the listing commands: valid JSON and unbroken
// lines whatever bytes a name holds.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "json_writer.h"
#include "line_text.h"
#include "utf16.h"

namespace qlsign::tool {
namespace {

struct TextCase {
  std::string_view input;
  std::string_view json;  // without the quotes around it
  std::string_view line;
};

// U+FFFD as UTF-8.
#define R "\xEF\xBF\xBD"

const TextCase kTextCases[] = {
    {"Anna Schmidt", "Anna Schmidt", "Anna Schmidt"},
    {"", "", ""},
    {"say \"hi\"", "say \\\"hi\\\"", "say \"hi\""},
    {"C:\\keys", "C:\\\\keys", "C:\\\\keys"},
    {"a\tb\nc\rd", "a\\u0009b\\u000Ac\\u000Dd", "a\\x09b\\x0Ac\\x0Dd"},
    {std::string_view("\0\x1F", 2), "\\u0000\\u001F", "\\x00\\x1F"},
    // DEL is no control character to JSON, but a terminal acts on it.
    {"x\x7Fy", "x\x7Fy", "x\\x7Fy"},
    // Valid UTF-8 of every length is kept.
    {"J\xC3\xBCrgen \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x94\x91",
     "J\xC3\xBCrgen \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x94\x91",
     "J\xC3\xBCrgen \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x94\x91"},
    // Ill-formed: a stray continuation byte, bytes no sequence has, an overlong '/', an encoded
    // surrogate (U+D800), a value above U+10FFFF, a sequence cut short at the end.
    {"\x80", R, R},
    {"\xC0\xAF|\xFF", R R "|" R, R R "|" R},
    {"\xED\xA0\x80", R R R, R R R},
    {"\xF4\x90\x80\x80", R R R R, R R R R},
    {"ok\xE2\x82", "ok" R, "ok" R},
    // The Unicode standard's own example of U+FFFD for maximal ill-formed parts.
    {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" R R R "b" R "c" R R "d",
     "a" R R R "b" R "c" R R "d"},
};

#undef R

TEST(JsonString, EscapesWhatJsonMustAndReplacesIllFormedUtf8) {
  for (const TextCase& c : kTextCases) {
    EXPECT_EQ(JsonString(c.input), "\"" + std::string(c.json) + "\"") << c.input;
  }
}

TEST(LineField, NoNameBreaksALineAndEveryEscapeReadsBack) {
  for (const TextCase& c : kTextCases) {
    EXPECT_EQ(LineField(c.input), c.line) << c.input;
  }
}

TEST(JsonArray, ObjectsKeepTheirFieldsInOrderWithEveryKindOfValue) {
  JsonArray keys;
  keys.Add(JsonObject().String("kind", "signature").Null("certificate"));
  JsonArray rows;
  rows.Add(JsonObject()
               .String("name", "a\"b")
               .StringOrNull("container", std::nullopt)
               .StringOrNull("provider", "Office Token")
               .Number("type", 1)
               .Number("left", -1)
               .Boolean("blocked", false)
               .Array("keys", keys));
  rows.Add(JsonObject().Array("keys", JsonArray()));
  EXPECT_EQ(rows.Document(),
            "[\n"
            "  {\"name\": \"a\\\"b\", \"container\": null, \"provider\": \"Office Token\", "
            "\"type\": 1, \"left\": -1, \"blocked\": false, "
            "\"keys\": [{\"kind\": \"signature\", \"certificate\": null}]},\n"
            "  {\"keys\": []}\n"
            "]\n");
  EXPECT_EQ(JsonArray().Document(), "[]\n");
}

// Wide text from the library reaches the writer through the platform's conversion, which must
// turn an unpaired surrogate into U+FFFD rather than fail or pass it on.
TEST(ToUtf8, UnpairedSurrogatesBecomeTheReplacementCharacter) {
  const CSP_WCHAR lone_high[] = {'a', 0xD83D, 'b'};
  const CSP_WCHAR lone_low[] = {0xDD11, 'c'};
  const CSP_WCHAR pair[] = {0xD83D, 0xDD11};
  EXPECT_EQ(ToUtf8({lone_high, 3}),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(ToUtf8({lone_low, 2}),
            "\xEF\xBF\xBD"
            "c");
  EXPECT_EQ(ToUtf8({pair, 2}), "\xF0\x9F\x94\x91");
}

}  // namespace
}  // namespace qlsign::tool
