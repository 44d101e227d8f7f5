#include "platform/thread_code_page.h"

#include <cstdint>
#include <string_view>

namespace qlsign::platform {

#ifdef _WIN32

std::basic_string<WCHAR> WideFromThreadCodePage(const char* narrow) {
  const int chars = MultiByteToWideChar(CP_THREAD_ACP, 0, narrow, -1, nullptr, 0);
  if (chars <= 0) return {};
  std::basic_string<WCHAR> wide(static_cast<std::size_t>(chars), WCHAR{0});
  const int written = MultiByteToWideChar(CP_THREAD_ACP, 0, narrow, -1, wide.data(), chars);
  if (written <= 0) return {};
  // The count includes the terminator, which the string keeps on its own.
  wide.resize(static_cast<std::size_t>(written) - 1);
  return wide;
}

#else

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// One code point from the front of `text`, which it consumes; a malformed sequence (overlong,
// surrogate, beyond U+10FFFF, cut short) gives U+FFFD for its first byte, as flags 0 do on
// Windows.
char32_t DecodeOne(std::string_view& text) {
  const auto lead = static_cast<std::uint8_t>(text.front());
  // Sequence length, payload bits of the lead byte, and the least value of that length.
  struct Form {
    std::size_t length;
    std::uint8_t payload;
    char32_t minimum;
  };
  Form form{1, 0x7F, 0};
  if (lead >= 0xF0 && lead <= 0xF4) {
    form = {4, 0x07, 0x10000};
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    form = {3, 0x0F, 0x800};
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    form = {2, 0x1F, 0x80};
  } else if (lead >= 0x80) {
    text.remove_prefix(1);
    return kReplacementCharacter;
  }
  const std::size_t length = form.length;
  char32_t value = lead & form.payload;
  if (text.size() < length) {
    text.remove_prefix(1);
    return kReplacementCharacter;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) {
      text.remove_prefix(1);
      return kReplacementCharacter;
    }
    value = (value << 6) | (next & 0x3F);
  }
  if (value < form.minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    text.remove_prefix(1);
    return kReplacementCharacter;
  }
  text.remove_prefix(length);
  return value;
}

void AppendUtf16(char32_t codePoint, std::basic_string<WCHAR>& wide) {
  if (codePoint < 0x10000) {
    wide.push_back(static_cast<WCHAR>(codePoint));
    return;
  }
  codePoint -= 0x10000;
  wide.push_back(static_cast<WCHAR>(0xD800 + (codePoint >> 10)));
  wide.push_back(static_cast<WCHAR>(0xDC00 + (codePoint & 0x3FF)));
}

}  // namespace

std::basic_string<WCHAR> WideFromThreadCodePage(const char* narrow) {
  std::basic_string<WCHAR> wide;
  if (narrow == nullptr) return wide;
  std::string_view text(narrow);
  wide.reserve(text.size());
  while (!text.empty()) AppendUtf16(DecodeOne(text), wide);
  return wide;
}

#endif

}  // namespace qlsign::platform
