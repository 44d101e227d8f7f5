// Whole-file input and output for the commands; "-" or no name means the standard streams.
#ifndef QLSIGN_TOOL_IO_H
#define QLSIGN_TOOL_IO_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qlsign::tool {

// The whole file in one buffer, sized from the file when it is a regular one. On failure
// `error`, when given, says why: "cannot read PATH: <the system's reason>".
[[nodiscard]] std::optional<std::vector<uint8_t>> ReadAll(const std::string& path,
                                                          std::string* error = nullptr);
[[nodiscard]] bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes);

// How messages name an input: "standard input" for "-" or no name, else the path.
[[nodiscard]] std::string InputName(const std::string& path);

// True when writing to `path` would put bytes on a terminal: the standard output is one.
[[nodiscard]] bool GoesToTerminal(const std::string& path);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_IO_H
