// qlsign pin: a signature PIN handed to the key container of a personal-store certificate,
// through the export, with the provider's verdict.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "QLSignCsp.h"
#include "command_line.h"
#include "commands.h"
#include "secret_input.h"
#include "utf16.h"

namespace qlsign::tool {
namespace {

constexpr char kUsage[] =
    "usage: qlsign pin SERIAL [--pin-file F]\n"
    "Hands a PIN to the key container of the personal store's first certificate whose serial\n"
    "text is SERIAL, as its signature PIN, and prints the provider's verdict: \"PIN accepted\"\n"
    "(exit 0) or \"PIN refused\" (exit 1; also when there is no such certificate, its container\n"
    "cannot be opened without asking, or its provider takes no PIN, as software providers do).\n"
    "The PIN is the first line of F, or asked for on the terminal. On POSIX a token keeps an\n"
    "accepted PIN for this qlsign process only: a later qlsign command asks for it again.\n"
    "example: qlsign pin 008F3A5C7E91B2D4F6 --pin-file pin.txt\n";

int GivePin(const Arguments& arguments) {
  std::string error;
  const std::optional<Secret> pin =
      ObtainSecret(arguments.Option("pin-file"), SecretPrompt{"PIN", arguments.operands[0]}, error);
  if (!pin) return Report(arguments.command, error, kUsageError);
  const WideSecret widePin(*pin);
  const WideText serial = ToUtf16(arguments.operands[0]);
  const bool accepted = CSP_VerifyCertPin(serial.c_str(), widePin.text().c_str()) == 1;
  std::printf("%s\n", accepted ? "PIN accepted" : "PIN refused");
  return accepted ? kSuccess : kLibraryFailure;
}

}  // namespace

int RunPin(const std::string& name, const std::vector<std::string>& rest) {
  std::string error;
  const auto arguments = ParseArguments(name, rest, {"pin-file"}, error);
  if (!arguments) return UsageError(name, error, kUsage);
  if (arguments->help) return ShowUsage(kUsage);
  // GivePin reads operands[0] unchecked, so the count is settled here.
  if (arguments->operands.size() != 1) return UsageError(name, "name one SERIAL", kUsage);
  return GivePin(*arguments);
}

}  // namespace qlsign::tool
