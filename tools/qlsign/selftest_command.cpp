// qlsign selftest: the library's self-test over the personal store, through its export.
#include <cstdio>

#include "QLSignCsp.h"
#include "command_line.h"
#include "commands.h"

namespace qlsign::tool {
namespace {

constexpr char kUsage[] =
    "usage: qlsign selftest\n"
    "Runs the library's self-test over the personal store and prints PASS (exit 0) or FAIL\n"
    "(exit 1). It checks listing, counting, selection, the lookups and both kinds of signing\n"
    "against one another, and passes only on a store whose signing certificates all come from\n"
    "issuers named \"Brixholt\" or \"OSMK\", with at least one of each, where the first \"OSMK\"\n"
    "certificate has an exchange certificate of the same subject and the first \"Brixholt\"\n"
    "certificate's key can sign. Signing may make the key's provider ask for its PIN.\n"
    "The self-test gives no reason for a FAIL; qlsign list, first and sign show the parts.\n"
    "example: qlsign selftest && echo the store is ready\n";

}  // namespace

// No options are declared to the parser, and operands are refused separately below. Help is
// answered before the operands are counted, so asking for help never starts the self-test.
int RunSelftest(const std::string& name, const std::vector<std::string>& rest) {
  std::string error;
  const auto arguments = ParseArguments(name, rest, {}, error);
  if (!arguments) return UsageError(name, error, kUsage);
  if (arguments->help) return ShowUsage(kUsage);
  if (!arguments->operands.empty()) return UsageError(name, "takes no operands", kUsage);

  // Only a return of exactly 1 is a pass; any other value, another nonzero one included, prints
  // FAIL.
  const bool passed = CSP_Tester() == 1;
  std::printf("%s\n", passed ? "PASS" : "FAIL");
  // The exit code repeats the printed verdict, so a script can chain on it with && and need not
  // read the output.
  return passed ? kSuccess : kLibraryFailure;
}

}  // namespace qlsign::tool
