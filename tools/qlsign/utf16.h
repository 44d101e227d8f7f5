// UTF-8 on the command line, UTF-16 at the library's boundary.
#ifndef QLSIGN_TOOL_UTF16_H
#define QLSIGN_TOOL_UTF16_H

#include <string>
#include <string_view>

#include "QLSignCsp.h"

namespace qlsign::tool {

using WideText = std::basic_string<CSP_WCHAR>;

// Invalid sequences become U+FFFD.
[[nodiscard]] WideText ToUtf16(std::string_view utf8);
[[nodiscard]] std::string ToUtf8(std::basic_string_view<CSP_WCHAR> utf16);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_UTF16_H
