/*
 * Sorts the words after a command name into operands, valued options and switches, and prints
 * messages and usage texts. ParseArguments goes through the words once and stops at the first bad
 * one with the reason in `error`; it prints nothing itself, so the caller passes that text to
 * UsageError. Names are stored without their dashes, the form in which Option and Switch look them
 * up.
 */
#include "command_line.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace qlsign::tool {
namespace {

// Short forms that every command understands, for the options it takes.
constexpr std::pair<std::string_view, std::string_view> kShortForms[] = {{"-o", "output"}};

// "-o" is "--output" where the command takes --output; any other word is left as it is.
std::string LongForm(const std::string& word, const std::vector<std::string>& valued) {
  for (const auto& [shortForm, longForm] : kShortForms) {
    // Where the command has no --output, "-o" stays as it is and ends up as an operand, since it
    // does not begin with "--".
    if (word == shortForm && std::find(valued.begin(), valued.end(), longForm) != valued.end()) {
      return "--" + std::string(longForm);
    }
  }
  return word;
}

}  // namespace

std::optional<std::string> Arguments::Option(std::string_view name) const {
  // The first match wins, so a repeated option keeps its earliest value.
  for (const auto& [key, value] : options) {
    if (key == name) return value;
  }
  return std::nullopt;
}

bool Arguments::Switch(std::string_view name) const {
  return std::find(switches.begin(), switches.end(), name) != switches.end();
}

std::optional<Arguments> ParseArguments(const std::string& command,
                                        const std::vector<std::string>& rest,
                                        const std::vector<std::string>& valued, std::string& error,
                                        const std::vector<std::string>& switches) {
  Arguments arguments;
  arguments.command = command;
  for (size_t i = 0; i < rest.size(); ++i) {
    const std::string word = LongForm(rest[i], valued);
    if (word == "--help" || word == "-h") {
      // Parsing goes on after this, so an unknown option later in the line is still an error.
      arguments.help = true;
    } else if (word == "-" || word.rfind("--", 0) != 0) {
      arguments.operands.push_back(word);
    } else if (std::find(switches.begin(), switches.end(), word.substr(2)) != switches.end()) {
      arguments.switches.push_back(word.substr(2));
    } else if (std::find(valued.begin(), valued.end(), word.substr(2)) == valued.end()) {
      error = "unknown option " + word;
      return std::nullopt;
    } else if (i + 1 == rest.size()) {
      error = "option " + word + " needs a value";
      return std::nullopt;
    } else {
      // The next word is taken whatever it looks like: "-o --help" stores the pair ("output",
      // "--help") and does not ask for help. The increment keeps the loop from seeing that word
      // again.
      arguments.options.emplace_back(word.substr(2), rest[++i]);
    }
  }
  return arguments;
}

int Report(const std::string& command, const std::string& message, ExitCode code) {
  std::fprintf(stderr, "qlsign: %s: %s\n", command.c_str(), message.c_str());
  return code;
}

int ShowUsage(const char* usage) {
  std::printf("%s", usage);
  return kSuccess;
}

int UsageError(const std::string& command, const std::string& message, const char* usage) {
  Report(command, message, kUsageError);
  std::fprintf(stderr, "%s", usage);
  return kUsageError;
}

}  // namespace qlsign::tool
