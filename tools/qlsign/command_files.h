// The files of the certificate and signature commands: inputs read whole, with a clear error
// (exit code 2) when one cannot be read or is too large for the library; binary outputs to a
// file or a pipe, never onto a terminal, where they would garble it.
#ifndef QLSIGN_TOOL_COMMAND_FILES_H
#define QLSIGN_TOOL_COMMAND_FILES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_io.h"

namespace qlsign::tool {

using Bytes = std::vector<uint8_t>;

// The most bytes the exports take in one buffer: their lengths are 32-bit ints.
inline constexpr size_t kMostInterfaceBytes = kMostInputBytes;

// The whole of `path` ("-": standard input) into `bytes`; the exit code of the report when it
// cannot be read or holds more than `most` bytes, nothing when it worked.
[[nodiscard]] std::optional<int> ReadInput(const std::string& command, const std::string& path,
                                           Bytes& bytes, size_t most = kMostInterfaceBytes);

// The exit code of the refusal, with a hint, when `path` would put binary output onto a
// terminal; nothing when the output may go there. `textForm` names the option that asks for a
// text form instead, where the command has one.
[[nodiscard]] std::optional<int> RefuseBinaryTerminal(const std::string& command,
                                                      const std::string& path,
                                                      const char* textForm = nullptr);

// `bytes` to `path` ("-": standard output); the exit code.
[[nodiscard]] int WriteOutput(const std::string& command, const std::string& path,
                              const Bytes& bytes);

// True when at most one of the paths is standard input ("-").
[[nodiscard]] bool OneStandardInputAtMost(const std::vector<std::string>& paths);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_COMMAND_FILES_H
