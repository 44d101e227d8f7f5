// Whole-file input and output for the commands; "-" or no name means the standard streams.
#ifndef QLSIGN_TOOL_IO_H
#define QLSIGN_TOOL_IO_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qlsign::tool {

// The most bytes any input may have: the exports count bytes in 32-bit ints.
inline constexpr size_t kMostInputBytes = 0x7FFFFFFF;

// The whole file in one buffer, sized from the file when it is a regular one; reading stops as
// soon as it holds more than `most` bytes (an endless stream, say). On failure `error`, when
// given, says why: "cannot read PATH: <the system's reason>", or that the input is too large.
[[nodiscard]] std::optional<std::vector<uint8_t>> ReadAll(const std::string& path,
                                                          std::string* error = nullptr,
                                                          size_t most = kMostInputBytes);
// Writes the whole file; on failure `error`, when given, says why: "cannot write PATH: <the
// system's reason>" (a folder, a full disk, no permission).
[[nodiscard]] bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes,
                            std::string* error = nullptr);

// How messages name an input: "standard input" for "-" or no name, else the path.
[[nodiscard]] std::string InputName(const std::string& path);

// True when writing to `path` would put bytes on a terminal: the standard output is one.
[[nodiscard]] bool GoesToTerminal(const std::string& path);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_IO_H
