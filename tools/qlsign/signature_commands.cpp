// qlsign sign, verify, bare-sign and bare-verify: PKCS #7 signed messages and bare signatures
// with the personal store's keys, through the exports.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "certificate_lookups.h"
#include "command_files.h"
#include "command_line.h"
#include "commands.h"
#include "file_io.h"
#include "message_check.h"
#include "pem.h"
#include "platform_codes.h"
#include "signature_calls.h"
#include "pin_handover.h"
#include "utf16.h"

namespace qlsign::tool {
namespace {

// Serves both --help and usage errors. The options it describes must stay in step with the lists
// that RunSign gives the parser.
constexpr char kSignUsage[] =
    "usage: qlsign sign SERIAL [FILE] [-o OUT] [--pem] [--pin-file F]\n"
    "Signs FILE (standard input when absent or -) with the key of the personal store's\n"
    "certificate whose serial text is SERIAL: a PKCS #7 signed message (SHA-1, the data and the\n"
    "signer's certificate inside, no signed attributes), DER, or PEM with --pem. It goes to OUT,\n"
    "or to standard output (DER only when that is no terminal). On Windows the key's provider\n"
    "may ask for its PIN. On POSIX a token asks for its PIN on the terminal (and fails without\n"
    "one) unless the PIN was given earlier in the same process; qlsign pin is a process of its\n"
    "own, so its PIN does not carry over to this command: --pin-file hands the first line of F\n"
    "to the key's provider as its PIN before signing (exit 1 when the provider refuses it).\n"
    "example: qlsign sign 008F3A5C7E91B2D4F6 contract.pdf -o contract.p7\n";
constexpr char kVerifyUsage[] =
    "usage: qlsign verify MESSAGE --data FILE\n"
    "Checks the PKCS #7 signed message in MESSAGE (DER or PEM) with the certificate it carries\n"
    "and that its content is exactly FILE; prints the verdict. Exits with 0 when valid, 1 when\n"
    "not. The certificate is not checked against any store or chain.\n"
    "example: qlsign verify contract.p7 --data contract.pdf\n";
constexpr char kBareSignUsage[] =
    "usage: qlsign bare-sign SERIAL [FILE] [-o OUT] [--pin-file F]\n"
    "Writes the bare RSA signature (RSASSA-PKCS1-v1_5, SHA-1, most significant byte first, as\n"
    "long as the key's modulus) over FILE (standard input when absent or -) by the key of the\n"
    "personal store's certificate whose serial text is SERIAL, to OUT or to standard output\n"
    "when that is no terminal. openssl dgst -sha1 -verify checks it. --pin-file hands the first\n"
    "line of F to the key's provider as its PIN first, as qlsign sign does.\n"
    "example: qlsign bare-sign 008F3A5C7E91B2D4F6 contract.pdf -o contract.sig\n";
constexpr char kBareVerifyUsage[] =
    "usage: qlsign bare-verify --cert CERT --signature SIG [FILE]\n"
    "Checks that SIG (bytes as qlsign bare-sign or openssl dgst -sha1 -sign write them) is a\n"
    "signature over FILE (standard input when absent or -) by the key of the certificate CERT\n"
    "(DER or PEM); prints the verdict. Exits with 0 when valid, 1 when not.\n"
    "example: qlsign bare-verify --cert anna.cer --signature contract.sig contract.pdf\n";

// Why signing failed, which the export does not say: the lookup tells a serial that names no
// certificate from a certificate whose key cannot sign.
std::string SigningFailure(const std::string& serial) {
  // The store is searched only after signing has failed, so a successful command does not pay for
  // the lookup.
  if (!CertificateBySerial(ToUtf16(serial))) {
    return "no certificate in the personal store has the serial text " + serial;
  }
  const std::string reason =
      " has no private key that signs here (or its provider's prompt was "
      "declined); qlsign doctor ";
  return "the certificate " + serial + reason + serial + " tells why";
}

// SERIAL [FILE]: the serial text and the data's path.
struct SigningRequest {
  // Must stay the first member: ReadSigningRequest initialises it by position and leaves both
  // paths at "-", which means standard input for `input` and standard output for `output`.
  std::string serial;
  std::string input = "-";
  std::string output = "-";
};

// Shared by sign and bare-sign. When it returns nothing, `exitCode` holds what the command must
// return; otherwise `exitCode` is left as it was.
std::optional<SigningRequest> ReadSigningRequest(const Arguments& arguments, const char* usage,
                                                 int& exitCode) {
  if (arguments.operands.empty() || arguments.operands.size() > 2) {
    exitCode = UsageError(arguments.command, "name SERIAL and at most one FILE", usage);
    return std::nullopt;
  }
  SigningRequest request{arguments.operands[0]};
  // Operands {"00AB", "a.pdf"} without an output option give the input "a.pdf" and the output "-";
  // {"00AB"} alone leaves both at "-".
  if (arguments.operands.size() == 2) request.input = arguments.operands[1];
  request.output = arguments.Option("output").value_or("-");
  return request;
}

// Each step that can refuse returns its own exit code, and they run in order of cost to the user:
// operands, output, input, PIN, and only then the signature. A mistake in the command line or an
// unreadable file therefore ends the command before the key's provider is involved.
int Sign(const Arguments& arguments) {
  int exitCode = kSuccess;
  const auto request = ReadSigningRequest(arguments, kSignUsage, exitCode);
  if (!request) return exitCode;
  const bool pem = arguments.Switch("pem");
  // PEM is text and may go to a terminal, so only DER output is checked. The check comes before
  // ReadInput, so nobody types or pipes in data whose result would then be refused.
  if (!pem) {
    if (const auto refusal = RefuseBinaryTerminal(arguments.command, request->output, "--pem")) {
      return *refusal;
    }
  }
  Bytes data;
  // The limit is the one SignPkcs7 applies, 2^31 - 2^20 = 2146435072 bytes. SignPkcs7 returns
  // nothing beyond it, which SigningFailure below would blame on the certificate or its key.
  if (const auto failed = ReadInput(arguments.command, request->input, data, kMostSignedData)) {
    return *failed;
  }
  // Must precede SignPkcs7, in this same process, for the PIN to serve this signature. A value
  // here is the exit code of a refusal.
  if (const auto refused = HandPinToCertificateKey(arguments, ToUtf16(request->serial))) {
    return *refused;
  }
  const std::optional<Bytes> message = SignPkcs7(ToUtf16(request->serial), data);
  if (!message) return Report(arguments.command, SigningFailure(request->serial), kLibraryFailure);
  if (!pem) return WriteOutput(arguments.command, request->output, *message);
  const std::string text = ToPem("PKCS7", *message);
  // WriteOutput takes Bytes, so the PEM text is copied character by character into one.
  return WriteOutput(arguments.command, request->output, Bytes(text.begin(), text.end()));
}

int BareSignCommand(const Arguments& arguments) {
  int exitCode = kSuccess;
  const auto request = ReadSigningRequest(arguments, kBareSignUsage, exitCode);
  if (!request) return exitCode;
  // Unconditional, unlike in Sign: bare-sign has no text form to offer instead.
  if (const auto refusal = RefuseBinaryTerminal(arguments.command, request->output)) {
    return *refusal;
  }
  Bytes data;
  if (const auto failed = ReadInput(arguments.command, request->input, data)) return *failed;
  // The same order as in Sign: the PIN is handed over after the input is read and before the key
  // is used.
  if (const auto refused = HandPinToCertificateKey(arguments, ToUtf16(request->serial))) {
    return *refused;
  }
  const std::optional<Bytes> signature = BareSign(ToUtf16(request->serial), data);
  if (!signature) {
    return Report(arguments.command, SigningFailure(request->serial), kLibraryFailure);
  }
  return WriteOutput(arguments.command, request->output, *signature);
}

// Prints the verdict; exit 0 when valid, 1 when not.
int Verdict(bool valid, const std::string& what) {
  // Both verdicts go to standard output, so an invalid signature is an answer like a valid one;
  // the exit code tells a script which it was.
  std::printf("%s: %s\n", valid ? "valid" : "INVALID", what.c_str());
  return valid ? kSuccess : kLibraryFailure;
}

// Asks the export first, which checks signature and content together. Only after a no does it ask
// for the platform's code, to tell three cases apart: other content, a file that is no signed
// message, and a signature that does not verify. All three end as INVALID with the same exit code
// and differ in the text alone.
int Verify(const Arguments& arguments) {
  const std::optional<std::string> dataPath = arguments.Option("data");
  if (arguments.operands.size() != 1 || !dataPath) {
    return UsageError(arguments.command, "name one MESSAGE and --data FILE", kVerifyUsage);
  }
  const std::string& messagePath = arguments.operands[0];
  // Standard input can be read only once: with "-" for both, the second read would find the data
  // already consumed.
  if (!OneStandardInputAtMost({messagePath, *dataPath})) {
    return UsageError(arguments.command, "only one input can be standard input", kVerifyUsage);
  }
  Bytes file;
  Bytes data;
  if (const auto failed = ReadInput(arguments.command, messagePath, file)) return *failed;
  if (const auto failed = ReadInput(arguments.command, *dataPath, data)) return *failed;
  const std::optional<Bytes> message = MessageIn(file);
  if (!message) {
    // No verdict is printed here, since nothing was checked: a message that cannot be decoded is
    // an input error, not an invalid signature.
    return Report(arguments.command, InputName(messagePath) + ": a damaged PEM block", kUsageError);
  }
  const std::string messageName = InputName(messagePath);
  const std::string dataName = InputName(*dataPath);
  if (VerifyPkcs7(*message, data)) {
    return Verdict(true, messageName + " is signed and carries exactly " + dataName);
  }
  // The export says only no: the platform says why.
  const std::optional<uint32_t> refusal = MessageRefusal(*message);
  // The platform finds no fault with the message by itself, yet VerifyPkcs7 said no with `data` as
  // the expected content, so the content is what differs.
  if (!refusal) return Verdict(false, messageName + "'s content is not " + dataName);
  // Kept apart from a failed signature because the usual cause is a mix-up of the two paths, which
  // the text tells the user to check.
  if (IsNoSignedMessage(*refusal)) {
    return Verdict(false, messageName + " is no PKCS #7 signed message (" + CodeText(*refusal) +
                              "); check that it is the signed file, not the data");
  }
  return Verdict(false, messageName + "'s signature does not verify (" + CodeText(*refusal) +
                            "): it was changed after it was signed, or is damaged");
}

int BareVerifyCommand(const Arguments& arguments) {
  const std::optional<std::string> certificatePath = arguments.Option("cert");
  const std::optional<std::string> signaturePath = arguments.Option("signature");
  if (!certificatePath || !signaturePath || arguments.operands.size() > 1) {
    return UsageError(arguments.command, "give --cert and --signature, and at most one FILE",
                      kBareVerifyUsage);
  }
  const std::string dataPath = arguments.operands.empty() ? "-" : arguments.operands[0];
  // The default counts too: `--cert - --signature s.sig` without a FILE makes `dataPath` "-", so
  // standard input is named twice and the command is refused.
  if (!OneStandardInputAtMost({*certificatePath, *signaturePath, dataPath})) {
    return UsageError(arguments.command, "only one input can be standard input", kBareVerifyUsage);
  }
  Bytes certificateFile;
  Bytes signature;
  Bytes data;
  if (const auto failed = ReadInput(arguments.command, *certificatePath, certificateFile)) {
    return *failed;
  }
  // The signature is used exactly as read; the certificate file, by contrast, goes through
  // CertificatesIn, which accepts PEM as well as DER.
  if (const auto failed = ReadInput(arguments.command, *signaturePath, signature)) return *failed;
  if (const auto failed = ReadInput(arguments.command, dataPath, data)) return *failed;
  const auto certificates = CertificatesIn(certificateFile);
  // The emptiness test also guards front() below, which is undefined on an empty vector.
  if (!certificates || certificates->empty()) {
    return Report(arguments.command, InputName(*certificatePath) + ": a damaged PEM block",
                  kUsageError);
  }
  // Only the first certificate of the file counts, even when it holds several. BareVerify returns
  // false for an empty signature, so that gives the INVALID verdict rather than an error.
  const bool valid = BareVerify(certificates->front(), data, signature);
  return Verdict(valid, InputName(*signaturePath) + (valid ? " is a" : " is no") +
                            " signature over " + InputName(dataPath) + " by the key of " +
                            InputName(*certificatePath));
}

// The frame around all four commands: parse, answer a request for help, then run `Body`. `valued`
// lists the options that take a value and `switches` those that take none. A parse error returns
// before `help` is looked at, and `Body` can rely on parsed arguments but must check operands and
// required options itself.
template <int (*Body)(const Arguments&)>
int RunWith(const std::string& name, const std::vector<std::string>& rest,
            const std::vector<std::string>& valued, const char* usage,
            const std::vector<std::string>& switches = {}) {
  std::string error;
  const auto arguments = ParseArguments(name, rest, valued, error, switches);
  if (!arguments) return UsageError(name, error, usage);
  if (arguments->help) return ShowUsage(usage);
  return Body(*arguments);
}

}  // namespace

int RunSign(const std::string& name, const std::vector<std::string>& rest) {
  // These names are the keys Sign reads back: "output" through Option and "pem" through Switch.
  // Renaming one here alone would make its lookup miss.
  return RunWith<Sign>(name, rest, {"output", kPinFileOption}, kSignUsage, {"pem"});
}

int RunVerify(const std::string& name, const std::vector<std::string>& rest) {
  // Listing "data" only lets the parser accept it; Verify itself insists that it is given.
  return RunWith<Verify>(name, rest, {"data"}, kVerifyUsage);
}

int RunBareSign(const std::string& name, const std::vector<std::string>& rest) {
  // No switches are passed, so the default empty list applies and "pem" is not declared for this
  // command.
  return RunWith<BareSignCommand>(name, rest, {"output", kPinFileOption}, kBareSignUsage);
}

int RunBareVerify(const std::string& name, const std::vector<std::string>& rest) {
  // Both options are required, which BareVerifyCommand checks after parsing.
  return RunWith<BareVerifyCommand>(name, rest, {"cert", "signature"}, kBareVerifyUsage);
}

}  // namespace qlsign::tool
