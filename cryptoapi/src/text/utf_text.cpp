#include "text/utf_text.h"

#include <optional>

namespace cryptoapi {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

void AppendUtf16(char32_t code, std::u16string& out) {
  if (code < 0x10000) {
    out += static_cast<char16_t>(code);
    return;
  }
  code -= 0x10000;
  out += static_cast<char16_t>(0xD800 + (code >> 10));
  out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
}

bool IsHighSurrogate(char16_t unit) noexcept {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) noexcept {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The length of the UTF-8 sequence that `lead` starts and its payload bits, or 0 for a byte that
// starts none.
int SequenceLength(unsigned char lead) noexcept {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The code point of the sequence at `text[0..length)`, or nothing when it is malformed, overlong
// or a surrogate.
std::optional<char32_t> DecodeSequence(std::string_view text, int length) {
  static constexpr char32_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (text.size() < static_cast<std::size_t>(length)) return std::nullopt;
  char32_t code = static_cast<unsigned char>(text[0]) & kLeadMask[length];
  for (int i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
    if ((byte & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (byte & 0x3F);
  }
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return std::nullopt;
  }
  return code;
}

}  // namespace

std::string Utf8FromUtf16(std::u16string_view name, bool& replaced) {
  replaced = false;
  std::string narrow;
  // Room for the longest result at once: the text may be a password, and growing the string
  // would leave copies of its beginning in freed memory.
  narrow.reserve(name.size() * 3);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t unit = name[i];
    if (IsHighSurrogate(unit) && i + 1 < name.size() && IsLowSurrogate(name[i + 1])) {
      AppendUtf8(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{name[i + 1]} - 0xDC00),
                 narrow);
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8(kReplacement, narrow);
      replaced = true;
    } else {
      AppendUtf8(unit, narrow);
    }
  }
  return narrow;
}

std::u16string Utf16FromUtf8(std::string_view text, bool& replaced) {
  replaced = false;
  std::u16string wide;
  wide.reserve(text.size());  // as above: no unit more than bytes
  while (!text.empty()) {
    const int length = SequenceLength(static_cast<unsigned char>(text[0]));
    const std::optional<char32_t> code = length == 0 ? std::nullopt : DecodeSequence(text, length);
    AppendUtf16(code.value_or(kReplacement), wide);
    replaced = replaced || !code;
    text.remove_prefix(code ? static_cast<std::size_t>(length) : 1);
  }
  return wide;
}

}  // namespace cryptoapi
