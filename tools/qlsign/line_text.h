// Names in the tab-separated lines of the listing commands: a tab, a line end or another control
// character inside a name would break the line, so they are shown escaped.
#ifndef QLSIGN_TOOL_LINE_TEXT_H
#define QLSIGN_TOOL_LINE_TEXT_H

#include <string>
#include <string_view>

namespace qlsign::tool {

// `text` with each control character (U+0000 to U+001F, U+007F) as \xHH and each backslash as
// \\, so that the escaped form reads back unambiguously; bytes that begin no valid UTF-8
// sequence become U+FFFD. Other text is kept as it is.
[[nodiscard]] std::string LineField(std::string_view text);

// The escaped text in double quotes, as messages name a certificate, a provider or a container.
[[nodiscard]] std::string QuotedField(std::string_view text);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_LINE_TEXT_H
