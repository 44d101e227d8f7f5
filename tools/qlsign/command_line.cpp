#include "command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace qlsign::tool {
namespace {

// Short forms that every command understands, for the options it takes.
constexpr std::pair<char, std::string_view> kShortForms[] = {{'o', "output"}, {'h', "help"}};

// Secrets are never taken from the command line, where other users and the shell's history see
// them. A command that reads one from a file refuses the option a user may try instead (which
// would otherwise be taken as a shortening of the file's option, a file named by the secret).
constexpr std::pair<std::string_view, std::string_view> kSecretOptions[] = {
    {"pin", "pin-file"},
    {"admin-pin", "admin-pin-file"},
    {"new-pin", "new-pin-file"},
    {"password", "password-file"}};

// getopt_long's answer for a long option: its place in the table, after every short form's code.
constexpr int kLongOptionBase = 256;

// The options of one command in getopt_long's terms: the long table and the short option string.
class OptionTable {
 public:
  OptionTable(const std::vector<std::string>& valued, const std::vector<std::string>& switches) {
    for (const std::string& name : valued) Add(name, required_argument);
    for (const std::string& name : switches) Add(name, no_argument);
    Add("help", no_argument);
    // The long table points into names_, which is complete now.
    for (std::size_t i = 0; i < names_.size(); ++i) {
      longs_.push_back(
          {names_[i].c_str(), kinds_[i], nullptr, kLongOptionBase + static_cast<int>(i)});
    }
    longs_.push_back({nullptr, 0, nullptr, 0});
    // Options may follow operands, as GNU tools take them; "--" ends them.
    for (const auto& [letter, longForm] : kShortForms) {
      const std::size_t place = Place(longForm);
      if (place == names_.size()) continue;
      shorts_ += letter;
      if (takesValue(place)) shorts_ += ':';
    }
  }
  OptionTable(const OptionTable&) = delete;
  OptionTable& operator=(const OptionTable&) = delete;

  [[nodiscard]] const option* longs() const noexcept { return longs_.data(); }
  [[nodiscard]] const char* shorts() const noexcept { return shorts_.c_str(); }
  [[nodiscard]] const std::string& name(std::size_t place) const { return names_[place]; }
  [[nodiscard]] bool takesValue(std::size_t place) const {
    return kinds_[place] == required_argument;
  }
  [[nodiscard]] bool has(std::string_view name) const { return Place(name) != names_.size(); }
  [[nodiscard]] std::size_t size() const noexcept { return names_.size(); }

  // The place in the table of what getopt_long answered (a long option's code or a short
  // option's letter); size() for none.
  [[nodiscard]] std::size_t PlaceOf(int code) const {
    if (code >= kLongOptionBase) return static_cast<std::size_t>(code - kLongOptionBase);
    for (const auto& [letter, longForm] : kShortForms) {
      if (letter == code) return Place(longForm);
    }
    return names_.size();
  }

 private:
  [[nodiscard]] std::size_t Place(std::string_view name) const {
    return static_cast<std::size_t>(std::find(names_.begin(), names_.end(), name) - names_.begin());
  }
  void Add(const std::string& name, int kind) {
    if (Place(name) != names_.size()) return;
    names_.push_back(name);
    kinds_.push_back(kind);
  }

  std::vector<std::string> names_;
  std::vector<int> kinds_;
  std::vector<option> longs_;
  // A leading ':' tells a missing value apart from an unknown option.
  std::string shorts_ = ":";
};

// The long options that begin with what `word` ("--na" or "--na=value") names; only the one
// when it is named in full.
std::vector<std::string> Candidates(const OptionTable& table, const std::string& word) {
  const std::size_t equals = word.find('=');
  const std::string typed = word.substr(2, equals == std::string::npos ? equals : equals - 2);
  std::vector<std::string> found;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table.name(i) == typed) return {typed};
    if (table.name(i).rfind(typed, 0) == 0) found.push_back(table.name(i));
  }
  return found;
}

// The secret's own option ("--pin", "--pin=2468") among the options of `words`, where the command
// takes the secret's file; nothing when there is none.
std::optional<std::string> SecretOnTheCommandLine(const OptionTable& table,
                                                  const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (word == "--") break;
    for (const auto& [secret, file] : kSecretOptions) {
      const std::string option = "--" + std::string(secret);
      if (table.has(file) && (word == option || word.rfind(option + "=", 0) == 0)) {
        return "a secret is never taken from the command line: give it in a file, --" +
               std::string(file) + " F, or leave the option out to be asked";
      }
    }
  }
  return std::nullopt;
}

// Why getopt_long refused `word`: an unknown or ambiguous option, or a value where none is taken.
// `code` is getopt_long's optopt: the option's code or letter, 0 for a long option it did not
// find.
std::string Refusal(const OptionTable& table, const std::string& word, int code) {
  const std::size_t place = table.PlaceOf(code);
  if (place != table.size()) return "option --" + table.name(place) + " takes no value";
  if (code != 0) return std::string("unknown option -") + static_cast<char>(code);
  const std::vector<std::string> candidates = Candidates(table, word);
  if (candidates.size() < 2) return "unknown option " + word.substr(0, word.find('='));
  std::string text = "option " + word + " is ambiguous: it could be";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    text += (i == 0 ? " --" : i + 1 == candidates.size() ? " or --" : ", --") + candidates[i];
  }
  return text;
}

// The option at `place` of the table, with its value; or the help.
void Take(Arguments& arguments, const OptionTable& table, std::size_t place, const char* value) {
  const std::string& name = table.name(place);
  if (name == "help") {
    arguments.help = true;
  } else if (table.takesValue(place)) {
    arguments.options.emplace_back(name, value);
  } else {
    arguments.switches.push_back(name);
  }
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
  const OptionTable table(valued, switches);
  if (std::optional<std::string> refusal = SecretOnTheCommandLine(table, rest)) {
    error = std::move(*refusal);
    return std::nullopt;
  }

  // getopt_long permutes the pointers, not the words; argv[0] is the command's name.
  std::vector<std::string> words;
  words.reserve(rest.size() + 1);
  words.push_back(command);
  words.insert(words.end(), rest.begin(), rest.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  // 0 starts getopt_long afresh, with glibc's and mingw-w64's alike; its own messages are off,
  // ours name the command.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int found = getopt_long(argc, argv.data(), table.shorts(), table.longs(), nullptr);
    if (found == -1) break;
    const std::string word = argv[static_cast<std::size_t>(optind - 1)];
    if (found == '?') {
      error = Refusal(table, word, optopt);
      return std::nullopt;
    }
    // mingw-w64's getopt_long answers ':' also for a value given to an option without one.
    if (found == ':') {
      const std::size_t place = table.PlaceOf(optopt);
      error = "option --" + table.name(place) +
              (table.takesValue(place) ? " needs a value" : " takes no value");
      return std::nullopt;
    }
    Take(arguments, table, table.PlaceOf(found), optarg);
  }
  for (int i = optind; i < argc; ++i)
    arguments.operands.push_back(argv[static_cast<std::size_t>(i)]);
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
