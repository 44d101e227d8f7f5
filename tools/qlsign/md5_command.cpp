/*
 * Reads one file or standard input whole into memory, has the library hash it and prints the
 * digest. Usage errors, read errors and a failed hash each end the command before anything is
 * printed as a digest.
 */
#include <cstdio>

#include "command_line.h"
#include "commands.h"
#include "command_files.h"
#include "file_io.h"
#include "library_client.h"

namespace qlsign::tool {
namespace {

constexpr char kUsage[] =
    "usage: qlsign md5 [FILE]\n"
    "Prints the MD5 digest of FILE (standard input when absent or -) as lowercase hex.\n"
    "example: qlsign md5 contract.pdf\n";

}  // namespace

int RunMd5(const std::string& name, const std::vector<std::string>& rest) {
  std::string error;
  const auto arguments = ParseArguments(name, rest, {}, error);
  if (!arguments) return UsageError(name, error, kUsage);
  if (arguments->help) return ShowUsage(kUsage);
  if (arguments->operands.size() > 1) return UsageError(name, "too many files", kUsage);

  // No operand and "-" mean the same from here on.
  const std::string path = arguments->operands.empty() ? "-" : arguments->operands[0];
  Bytes data;
  // ReadInput returns a value just for a failure, and that value is the exit status.
  if (const auto failed = ReadInput(name, path, data, kMostInputBytes)) return *failed;
  const auto digest = Md5Hex(data);
  if (!digest) return Report(name, "the library could not hash the data", kLibraryFailure);
  std::printf("%s\n", digest->c_str());
  return kSuccess;
}

}  // namespace qlsign::tool
