// The pieces every qlsign command shares: its arguments, its exit codes and its messages.
#ifndef QLSIGN_TOOL_COMMAND_LINE_H
#define QLSIGN_TOOL_COMMAND_LINE_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlsign::tool {

enum ExitCode : int { kSuccess = 0, kLibraryFailure = 1, kUsageError = 2 };

struct Arguments {
  std::string command;
  std::vector<std::string> operands;
  std::vector<std::pair<std::string, std::string>> options;  // --name value
  std::vector<std::string> switches;                         // --name alone
  bool help = false;

  [[nodiscard]] std::optional<std::string> Option(std::string_view name) const;
  [[nodiscard]] bool Switch(std::string_view name) const;
};

// Parsed as GNU tools parse (getopt_long): options that take a value are named in `valued`
// ("--name value", "--name=value"), options without one in `switches`; "--help" and "-h" are
// every command's. A name may be shortened while it stays unambiguous; options may come between
// operands, and "--" ends them. "-o" stands for "--output" ("-o FILE", "-oFILE") where `valued`
// has it. Any other option, an ambiguous one, or a missing or unwanted value is a usage error,
// with `error` saying which.
[[nodiscard]] std::optional<Arguments> ParseArguments(
    const std::string& command, const std::vector<std::string>& rest,
    const std::vector<std::string>& valued, std::string& error,
    const std::vector<std::string>& switches = {});

// "qlsign: <command>: <message>" on stderr; returns `code`.
int Report(const std::string& command, const std::string& message, ExitCode code);
// Prints the usage text on standard output: the answer to --help.
int ShowUsage(const char* usage);
int UsageError(const std::string& command, const std::string& message, const char* usage);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_COMMAND_LINE_H
