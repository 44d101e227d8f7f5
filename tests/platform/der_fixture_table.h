// Tables of DER values made by OpenSSL's command line (tests/fixtures/names/make_name_fixtures.sh),
// blocks of "Label:" and "Der:", and the UTF-16 helpers the name tests compare with.
#ifndef QLSIGN_TESTS_PLATFORM_DER_FIXTURE_TABLE_H
#define QLSIGN_TESTS_PLATFORM_DER_FIXTURE_TABLE_H

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "common/vector_file.h"
#include "platform_test_support.h"

namespace qlsign::test {

using DerTable = std::map<std::string, Bytes, std::less<>>;

inline DerTable ReadDerTable(const std::string& file_name) {
  DerTable table;
  for (const Vector& vector : ReadVectorFile("names/" + file_name, {{"Label", "Der"}, {}})) {
    const auto [at, added] = table.emplace(vector.Text("Label"), vector.Bytes("Der"));
    if (!added) throw VectorFileError(vector.Where(), "label \"" + at->first + "\" given twice");
  }
  return table;
}

// The UTF-16 form of a UTF-8 text (well-formed, as the test tables are).
inline std::u16string Utf16(std::string_view utf8) {
  std::u16string text;
  for (std::size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(utf8[at + i]) & 0x3F);
    }
    at += length;
    if (code_point < 0x10000) {
      text.push_back(static_cast<char16_t>(code_point));
    } else {
      text.push_back(static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF)));
    }
  }
  return text;
}

// The first `length` characters of a platform wide buffer, as UTF-16.
inline std::u16string Utf16(const WCHAR* text, std::size_t length) {
  return std::u16string(text, text + length);
}

// Readable in failure messages: ASCII as it is, everything else as \uXXXX.
inline std::string Printable(const std::u16string& text) {
  std::string printable;
  for (const char16_t unit : text) {
    if (unit >= 0x20 && unit < 0x7F) {
      printable += static_cast<char>(unit);
    } else {
      static constexpr char kDigits[] = "0123456789abcdef";
      printable += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) printable += kDigits[(unit >> shift) & 0xF];
    }
  }
  return printable;
}

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_PLATFORM_DER_FIXTURE_TABLE_H
