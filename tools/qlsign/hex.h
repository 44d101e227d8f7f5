// Hex text for keys on the command line and in key files.
#ifndef QLSIGN_TOOL_HEX_H
#define QLSIGN_TOOL_HEX_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlsign::tool {

[[nodiscard]] std::string ToHex(const uint8_t* bytes, size_t size);
// Accepts upper- and lowercase digits; surrounding white space is ignored.
[[nodiscard]] std::optional<std::vector<uint8_t>> FromHex(std::string_view text);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_HEX_H
