// qlsign doctor [SERIAL]: the health of the platform under the library, or why one certificate
// cannot sign. The one command beside the administration that reads the platform itself: the
// library's results carry no reason by design, so this is where a user finds it.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "doctor_health.h"
#include "doctor_signing.h"

namespace qlsign::tool {
namespace {

// Shown both on request and beneath a usage error. The verdict wording quoted here is put together
// by Diagnosis in doctor_signing.cpp, so the two must change together. The promise that no PIN is
// asked for rests on the silent flags used there.
constexpr char kUsage[] =
    "usage: qlsign doctor [SERIAL]\n"
    "Without SERIAL, checks what the library stands on: the platform folder and its permissions\n"
    "(POSIX), that the personal store reads, how many certificates and signing certificates it\n"
    "holds, and the providers with the state of their PINs. Each problem is a line \"problem:\n"
    "...\" with the platform's error code where it gave one and what to do next.\n"
    "With SERIAL, walks the way the library signs with that certificate and tells, from the\n"
    "platform's own error codes, why it cannot sign: not in the personal store, no key provider\n"
    "info, the provider absent or its record damaged, the container missing or damaged, the key\n"
    "not usable, the token's PIN blocked. Its last line is \"can sign\", or \"cannot sign: REASON\n"
    "(CODE); next: WHAT TO DO\". Nothing is changed and no PIN is asked for.\n"
    "Exits with 0 when all is well (the certificate can sign), 1 when not.\n"
    "example: qlsign doctor\n"
    "example: qlsign doctor 008F3A5C7E91B2D4F6\n";

// Prints the facts first and the problems after them. Only problems decide the exit code: a
// provider that is merely not there is reported as a fact, so the run still ends with "healthy"
// and success.
int CheckPlatform() {
  const HealthReport report = CheckHealth();
  for (const std::string& fact : report.facts) std::printf("%s\n", fact.c_str());
  for (const std::string& problem : report.problems) std::printf("%s\n", problem.c_str());
  if (report.problems.empty()) {
    std::printf("healthy\n");
    return kSuccess;
  }
  std::printf("%zu problem%s\n", report.problems.size(), report.problems.size() == 1 ? "" : "s");
  return kLibraryFailure;
}

// The verdict is printed last, as the usage text promises. The exit code comes from canSign and
// not from the wording, so the text can change without altering what scripts see.
int CheckSigning(const std::string& serial) {
  const SigningDiagnosis diagnosis = DiagnoseSigning(serial);
  for (const std::string& fact : diagnosis.facts) std::printf("%s\n", fact.c_str());
  std::printf("%s\n", diagnosis.verdict.c_str());
  return diagnosis.canSign ? kSuccess : kLibraryFailure;
}

}  // namespace

int RunDoctor(const std::string& name, const std::vector<std::string>& rest) {
  std::string error;
  const auto arguments = ParseArguments(name, rest, {}, error);
  if (!arguments) return UsageError(name, error, kUsage);
  if (arguments->help) return ShowUsage(kUsage);
  // Help is answered before the operands are counted, so it wins over surplus ones.
  if (arguments->operands.size() > 1) return UsageError(name, "name at most one SERIAL", kUsage);
  // The number of operands chooses the check, not their content: an empty SERIAL is still looked
  // up as a serial.
  return arguments->operands.empty() ? CheckPlatform() : CheckSigning(arguments->operands[0]);
}

}  // namespace qlsign::tool
