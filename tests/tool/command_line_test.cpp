// qlsign's arguments as GNU tools read them, and its guesses at mistyped commands.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "command_line.h"
#include "near_miss.h"

namespace qlsign::tool {
namespace {

using Words = std::vector<std::string>;

// The options of sign, and two that share a beginning so that an abbreviation can be ambiguous.
const Words kValued = {"output", "pin-file", "pin-tries"};
const Words kSwitches = {"json", "detached"};

constexpr char kSecretRefused[] =
    "a secret is never taken from the command line: give it in a file, --pin-file F, or leave "
    "the option out to be asked";

std::optional<Arguments> Parse(const Words& words, std::string& error) {
  return ParseArguments("sign", words, kValued, error, kSwitches);
}

struct Accepted {
  Words words;
  Words operands;
  std::vector<std::pair<std::string, std::string>> options;
  Words switches;
  bool help = false;
};

TEST(ParseArguments, TakesEveryFormGnuToolsTake) {
  const Accepted cases[] = {
      {{"--output", "o.p7s", "in.txt"}, {"in.txt"}, {{"output", "o.p7s"}}, {}},
      {{"--output=o.p7s", "in.txt"}, {"in.txt"}, {{"output", "o.p7s"}}, {}},
      {{"--output=", "in.txt"}, {"in.txt"}, {{"output", ""}}, {}},
      {{"-oo.p7s", "in.txt"}, {"in.txt"}, {{"output", "o.p7s"}}, {}},
      {{"-o", "o.p7s", "in.txt"}, {"in.txt"}, {{"output", "o.p7s"}}, {}},
      {{"--out", "o.p7s", "in.txt"}, {"in.txt"}, {{"output", "o.p7s"}}, {}},
      {{"--js", "in.txt"}, {"in.txt"}, {}, {"json"}},
      {{"in.txt", "--json"}, {"in.txt"}, {}, {"json"}},
      // After "--" every word is an operand, one that begins with '-' too.
      {{"--json", "--", "--output", "-o"}, {"--output", "-o"}, {}, {"json"}},
      {{"-"}, {"-"}, {}, {}},
      {{"--output", "--json"}, {}, {{"output", "--json"}}, {}},
      {{"a", "-h"}, {"a"}, {}, {}, true},
      {{"--he"}, {}, {}, {}, true},
  };
  for (const Accepted& c : cases) {
    std::string error;
    const std::optional<Arguments> arguments = Parse(c.words, error);
    const std::string shown = ::testing::PrintToString(c.words);
    ASSERT_TRUE(arguments.has_value()) << shown << ": " << error;
    EXPECT_EQ(arguments->operands, c.operands) << shown;
    EXPECT_EQ(arguments->options, c.options) << shown;
    EXPECT_EQ(arguments->switches, c.switches) << shown;
    EXPECT_EQ(arguments->help, c.help) << shown;
  }
}

TEST(ParseArguments, RefusesWithTheReason) {
  const std::pair<Words, std::string> cases[] = {
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--frobnicate=1"}, "unknown option --frobnicate"},
      {{"-x"}, "unknown option -x"},
      {{"--pin-"}, "option --pin- is ambiguous: it could be --pin-file or --pin-tries"},
      // A PIN itself, where the command reads it from a file: never a file named by the PIN.
      {{"--pin", "2468"}, kSecretRefused},
      {{"--pin=2468"}, kSecretRefused},
      {{"--output"}, "option --output needs a value"},
      {{"in.txt", "-o"}, "option --output needs a value"},
      {{"--json=yes"}, "option --json takes no value"},
      {{"--j=yes"}, "option --json takes no value"},
  };
  for (const auto& [words, reason] : cases) {
    std::string error;
    EXPECT_FALSE(Parse(words, error).has_value()) << ::testing::PrintToString(words);
    EXPECT_EQ(error, reason) << ::testing::PrintToString(words);
  }
}

// The secret's own option exists only beside its file's option.
TEST(ParseArguments, RefusesASecretOnlyWhereTheCommandReadsOne) {
  std::string error;
  EXPECT_FALSE(ParseArguments("store", {"--password=x"}, {"password-file"}, error).has_value());
  EXPECT_EQ(error,
            "a secret is never taken from the command line: give it in a file, --password-file "
            "F, or leave the option out to be asked");
  EXPECT_FALSE(ParseArguments("md5", {"--password=x"}, {}, error).has_value());
  EXPECT_EQ(error, "unknown option --password");
  const std::optional<Arguments> shortened =
      ParseArguments("store", {"--pass", "pw.txt"}, {"password-file"}, error);
  ASSERT_TRUE(shortened.has_value()) << error;
  EXPECT_EQ(shortened->Option("password-file"), "pw.txt");
}

// "-o" is --output only for a command that takes --output.
TEST(ParseArguments, TakesNoShortFormOfAnOptionTheCommandLacks) {
  std::string error;
  EXPECT_FALSE(ParseArguments("count", {"-ofile"}, {"issuer"}, error).has_value());
  EXPECT_EQ(error, "unknown option -o");
}

// One parse leaves nothing behind for the next (getopt_long keeps its place in globals).
TEST(ParseArguments, EachParseStartsAfresh) {
  std::string error;
  ASSERT_TRUE(Parse({"a", "b", "--json"}, error).has_value());
  const std::optional<Arguments> again = Parse({"--output", "x", "c"}, error);
  ASSERT_TRUE(again.has_value()) << error;
  EXPECT_EQ(again->operands, Words{"c"});
  EXPECT_TRUE(again->switches.empty());
}

TEST(NearMisses, SuggestsTheCommandMeant) {
  const std::vector<std::string_view> names = {"list",   "first",     "count", "sign",
                                               "verify", "bare-sign", "store", "doctor"};
  const std::pair<std::string_view, Words> cases[] = {
      {"lsit", {"list"}},           {"sing", {"sign"}},    {"lis", {"list"}},
      {"doctr", {"doctor"}},        {"verfy", {"verify"}}, {"coutn", {"count"}},
      {"bare-sgin", {"bare-sign"}}, {"xyz", {}},           {"", {}},
      {"s", {"sign", "store"}},     {"l", {"list"}},       {"zz", {}},
  };
  for (const auto& [word, expected] : cases) {
    EXPECT_EQ(NearMisses(word, names), expected) << word;
  }
  EXPECT_EQ(DidYouMean({"sign", "store"}), " (did you mean sign or store?)");
  EXPECT_EQ(DidYouMean({}), "");
}

}  // namespace
}  // namespace qlsign::tool
