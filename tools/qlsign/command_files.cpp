/*
 * Puts the tool's file reading and writing behind calls that have already printed their report
 * when they fail, so a command only passes the exit code on. ReadInput and RefuseBinaryTerminal
 * answer an empty optional for "go on", while WriteOutput gives a code either way, kSuccess
 * included.
 */
#include "command_files.h"

#include <algorithm>
#include <utility>

#include "command_line.h"
#include "file_io.h"

namespace qlsign::tool {

std::optional<int> ReadInput(const std::string& command, const std::string& path, Bytes& bytes,
                             size_t most) {
  std::string error;
  auto read = ReadAll(path, &error, most);
  if (!read) return Report(command, error, kUsageError);
  // Assigned only after the whole read worked, so a failure leaves the caller's buffer as it was.
  bytes = std::move(*read);
  return std::nullopt;
}

std::optional<int> RefuseBinaryTerminal(const std::string& command, const std::string& path,
                                        const char* textForm) {
  if (!GoesToTerminal(path)) return std::nullopt;
  std::string message = "refusing to write binary output to a terminal; name a file with -o FILE";
  if (textForm != nullptr) message += std::string(" or ask for text with ") + textForm;
  return Report(command, message, kUsageError);
}

int WriteOutput(const std::string& command, const std::string& path, const Bytes& bytes) {
  std::string error;
  if (!WriteAll(path, bytes, &error)) return Report(command, error, kUsageError);
  return kSuccess;
}

bool OneStandardInputAtMost(const std::vector<std::string>& paths) {
  return std::count(paths.begin(), paths.end(), "-") <= 1;
}

}  // namespace qlsign::tool
