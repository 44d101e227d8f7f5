/*
 * Escapes a name by taking one UTF-8 sequence at a time off its front until none is left, so each
 * sequence must have a length of at least 1. QuotedField wraps the same result. A tab, for
 * example, becomes \x09.
 */
#include "line_text.h"

#include <cstdio>

#include "utf8_sequence.h"

namespace qlsign::tool {

std::string LineField(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const Utf8Sequence sequence = FirstUtf8Sequence(text);
    const auto c = static_cast<unsigned char>(text[0]);
    if (!sequence.valid) {
      out += kUtf8Replacement;
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += text.substr(0, sequence.length);
    }
    text.remove_prefix(sequence.length);
  }
  return out;
}

std::string QuotedField(std::string_view text) {
  std::string quoted = "\"";
  quoted += LineField(text);
  quoted += '"';
  return quoted;
}

}  // namespace qlsign::tool
