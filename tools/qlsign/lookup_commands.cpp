// qlsign cert, subject and exchange-cert: one certificate of the personal store by its serial
// text or by its subject, through the exports.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "certificate_lookups.h"
#include "command_line.h"
#include "commands.h"
#include "command_files.h"
#include "file_io.h"
#include "line_text.h"
#include "shared_serials.h"
#include "utf16.h"

namespace qlsign::tool {
namespace {

// The two serial commands search by the same kind of text and return the first match. This one is
// the only one of them with -o, because DER is binary while a subject is printed as a line.
constexpr char kCertUsage[] =
    "usage: qlsign cert SERIAL [-o FILE]\n"
    "Writes the DER of the personal store's first certificate whose serial text is SERIAL\n"
    "(uppercase hex, as qlsign list shows it) to FILE, or to standard output when that is no\n"
    "terminal.\n"
    "example: qlsign cert 008F3A5C7E91B2D4F6 -o anna.cer\n";
constexpr char kSubjectUsage[] =
    "usage: qlsign subject SERIAL\n"
    "Prints the subject name text of the personal store's first certificate whose serial text\n"
    "is SERIAL: the text that qlsign exchange-cert takes.\n"
    "example: qlsign subject 008F3A5C7E91B2D4F6\n";
constexpr char kExchangeUsage[] =
    "usage: qlsign exchange-cert SUBJECT [-o FILE]\n"
    "Writes the DER of the personal store's first exchange certificate (key or data\n"
    "encipherment) whose subject name text is SUBJECT, exactly, to FILE or to standard output\n"
    "when that is no terminal.\n"
    "example: qlsign exchange-cert \"$(qlsign subject 008F3A5C7E91B2D4F6)\" -o anna-xchg.cer\n";

// Shared by both lookups by serial, so that cert and subject report a missing certificate in the
// same words.
std::string NoSerial(const std::string& serial) {
  return "no certificate in the personal store has the serial text " + serial;
}

// The one operand, with -o FILE when the command writes DER.
template <int (*Body)(const Arguments&)>
int RunWithOperand(const std::string& name, const std::vector<std::string>& rest,
                   const std::vector<std::string>& valued, const char* usage) {
  std::string error;
  // A failed parse leaves its reason in `error`, which the usage error then shows above the
  // command's own usage text.
  const auto arguments = ParseArguments(name, rest, valued, error);
  if (!arguments) return UsageError(name, error, usage);
  // Help is answered before the operands are counted, so "qlsign cert --help" works without a
  // serial.
  if (arguments->help) return ShowUsage(usage);
  // The bodies read operands[0] without a check of their own; this test is what guarantees that it
  // exists. Both no operand and two operands end here.
  if (arguments->operands.size() != 1) return UsageError(name, "name one operand", usage);
  return Body(*arguments);
}

int WriteCertificate(const Arguments& arguments) {
  const std::string& serial = arguments.operands[0];
  // Without -o the output is "-", the standard output, which the terminal check below then applies
  // to.
  const std::string output = arguments.Option("output").value_or("-");
  // Checked before the lookup, so a refused terminal ends the command with the refusal's status
  // and the store is not searched for bytes that could not be shown.
  if (const auto refusal = RefuseBinaryTerminal(arguments.command, output)) return *refusal;
  const std::optional<Bytes> der = CertificateBySerial(ToUtf16(serial));
  // Returning here keeps WriteOutput from being reached, so a serial without a match does not
  // touch the output file.
  if (!der) return Report(arguments.command, NoSerial(serial), kLibraryFailure);
  return WriteOutput(arguments.command, output, *der);
}

int PrintSubject(const Arguments& arguments) {
  const std::string& serial = arguments.operands[0];
  const std::optional<WideText> subject = SubjectBySerial(ToUtf16(serial));
  if (!subject) return Report(arguments.command, NoSerial(serial), kLibraryFailure);
  // A certificate's name may hold control characters: on a terminal they are shown escaped, so
  // a name cannot drive the terminal; a pipe gets the text as it is, for exchange-cert.
  const std::string text = ToUtf8(*subject);
  std::printf("%s\n", GoesToTerminal("-") ? LineField(text).c_str() : text.c_str());
  // The subject is already printed and the status stays success: a serial text shared by several
  // certificates is worth a warning, not a failure.
  WarnOfSharedSerials(arguments.command, {serial});
  return kSuccess;
}

// Works as WriteCertificate does, but finds the certificate by its subject text, which is passed
// on whole as the single operand; a subject with spaces therefore has to be quoted in the shell.
int WriteExchangeCertificate(const Arguments& arguments) {
  const std::string& subject = arguments.operands[0];
  const std::string output = arguments.Option("output").value_or("-");
  if (const auto refusal = RefuseBinaryTerminal(arguments.command, output)) return *refusal;
  const std::optional<Bytes> der = ExchangeCertificateBySubject(ToUtf16(subject));
  if (!der) {
    return Report(arguments.command, "no exchange certificate has the subject \"" + subject + "\"",
                  kLibraryFailure);
  }
  return WriteOutput(arguments.command, output, *der);
}

}  // namespace

// "output" names the option that takes a value, and the body asks for it under the same name; the
// two spellings must agree.
int RunCert(const std::string& name, const std::vector<std::string>& rest) {
  return RunWithOperand<WriteCertificate>(name, rest, {"output"}, kCertUsage);
}

// The empty list means that no option of this command takes a value.
int RunSubject(const std::string& name, const std::vector<std::string>& rest) {
  return RunWithOperand<PrintSubject>(name, rest, {}, kSubjectUsage);
}

int RunExchangeCert(const std::string& name, const std::vector<std::string>& rest) {
  return RunWithOperand<WriteExchangeCertificate>(name, rest, {"output"}, kExchangeUsage);
}

}  // namespace qlsign::tool
