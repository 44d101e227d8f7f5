// Telling valid UTF-8 from bytes that only look like it, for output that must stay valid text.
#ifndef QLSIGN_TOOL_UTF8_SEQUENCE_H
#define QLSIGN_TOOL_UTF8_SEQUENCE_H

#include <cstddef>
#include <string_view>

namespace qlsign::tool {

// U+FFFD, which stands in for each ill-formed part of the text.
inline constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";

// The sequence at the start of a text: a valid one, or the ill-formed bytes that one U+FFFD
// replaces (the longest start of a valid sequence, or one byte: the usual practice, which
// decoders such as Python's and ICU's follow).
struct Utf8Sequence {
  size_t length;
  bool valid;
};

// The first sequence of the non-empty `text`. Ill-formed: a stray continuation byte, a lead
// byte no sequence has (0xC0, 0xC1, 0xF5 and above), an overlong form, a surrogate, a value
// above U+10FFFF, a sequence cut short.
inline Utf8Sequence FirstUtf8Sequence(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, true};
  size_t length = 0;
  unsigned char low = 0x80;  // the range the second byte must lie in
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // the surrogates U+D800 to U+DFFF
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {1, false};
  }
  for (size_t i = 1; i < length; ++i) {
    const bool fits =
        i < text.size() && byte(i) >= (i == 1 ? low : 0x80) && byte(i) <= (i == 1 ? high : 0xBF);
    if (!fits) return {i, false};
  }
  return {length, true};
}

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_UTF8_SEQUENCE_H
