// Whole-file input and output for the commands; "-" or no name means the standard streams.
#ifndef QLSIGN_TOOL_IO_H
#define QLSIGN_TOOL_IO_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qlsign::tool {

[[nodiscard]] std::optional<std::vector<uint8_t>> ReadAll(const std::string& path);
[[nodiscard]] bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_IO_H
