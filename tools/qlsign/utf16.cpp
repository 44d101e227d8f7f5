/*
 * Converts text between UTF-8 and UTF-16 through the platform's own calls. Both directions call
 * the converter twice, first to measure and then to fill a string of that size.
 */
#include "utf16.h"

#include <climits>

#ifdef _WIN32
#include <windows.h>
#else
#include <cryptoapi.h>
#endif

namespace qlsign::tool {
namespace {

// The casts below reinterpret one type's buffer as the other's, which needs units of equal size.
static_assert(sizeof(CSP_WCHAR) == sizeof(WCHAR), "the boundary's wide text is the platform's");

// The platform converts: its UTF-8 code page turns what cannot be converted into U+FFFD.
int ToWide(std::string_view utf8, CSP_WCHAR* out, int capacity) {
  return MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                             reinterpret_cast<WCHAR*>(out), capacity);
}

int ToNarrow(std::basic_string_view<CSP_WCHAR> utf16, char* out, int capacity) {
  return WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const WCHAR*>(utf16.data()),
                             static_cast<int>(utf16.size()), out, capacity, nullptr, nullptr);
}

}  // namespace

WideText ToUtf16(std::string_view utf8) {
  // The platform call rejects a zero length and counts in int, so empty and oversized texts both
  // give an empty result.
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  // Lengths are explicit, so no terminator is counted: the four bytes of U+1F600 measure as two
  // units.
  WideText wide(static_cast<size_t>(ToWide(utf8, nullptr, 0)), CSP_WCHAR{0});
  wide.resize(static_cast<size_t>(ToWide(utf8, wide.data(), static_cast<int>(wide.size()))));
  return wide;
}

std::string ToUtf8(std::basic_string_view<CSP_WCHAR> utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) return {};
  std::string narrow(static_cast<size_t>(ToNarrow(utf16, nullptr, 0)), '\0');
  // A failed conversion returns 0, which leaves the result empty.
  narrow.resize(
      static_cast<size_t>(ToNarrow(utf16, narrow.data(), static_cast<int>(narrow.size()))));
  return narrow;
}

}  // namespace qlsign::tool
