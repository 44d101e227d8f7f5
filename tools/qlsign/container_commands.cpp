// qlsign import-pfx, container-serial and delete-containers: the key containers of a named
// provider, through the library's exports.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "command_files.h"
#include "doctor_advice.h"
#include "file_io.h"
#include "library_client.h"
#include "line_text.h"
#include "platform_codes.h"
#include "provider_context.h"
#include "pin_handover.h"
#include "platform/platform.h"
#include "secret_input.h"
#include "utf16.h"

namespace qlsign::tool {
namespace {

// RunWith prints a usage text on standard output for --help, and UsageError prints it on stderr
// after the message.
constexpr char kImportUsage[] =
    "usage: qlsign import-pfx FILE --provider NAME [--password-file F] [--pin-file F]\n"
    "Moves the private key of each certificate of the PKCS #12 file, with the certificate, into\n"
    "a new key container of the provider; stops at the first certificate without a key. The\n"
    "password is the first line of F, or asked for on the terminal. --pin-file hands the first\n"
    "line of its F to the provider as its PIN first, which a card needs to take the keys.\n"
    "example: qlsign import-pfx anna.p12 --provider \"Office Token\" --password-file pw.txt\n";
constexpr char kSerialUsage[] =
    "usage: qlsign container-serial --subject TEXT [--provider NAME]\n"
    "Prints the serial text of the first exchange certificate kept in a key container of the\n"
    "provider (the default provider without --provider) whose subject name text is TEXT,\n"
    "exactly (\"C=DE, O=Brixholt, CN=Anna Schmidt\").\n"
    "example: qlsign container-serial --subject \"C=DE, O=Brixholt Trust, CN=Bernd Becker\" "
    "--provider \"Office Token\"\n";
constexpr char kDeleteUsage[] =
    "usage: qlsign delete-containers SERIAL --provider NAME [--pin-file F]\n"
    "Deletes every key container of the provider whose certificate has the serial text SERIAL\n"
    "(uppercase hex). The deletion is final. --pin-file hands the first line of F to the\n"
    "provider as its PIN first, which a card needs to destroy its keys.\n"
    "example: qlsign delete-containers 1F2E3D4C5B6A79880102030405060708 --provider \"Office "
    "Token\"\n";

// The exports answer "nothing imported" or "not deleted" alike for a provider that does not exist:
// the command asks the platform first, and names the cause and where to see the providers.
std::optional<int> MissingProvider(const std::string& command, const std::string& provider) {
  // Opening with no container name and CRYPT_VERIFYCONTEXT touches no key container, and
  // CRYPT_SILENT keeps the provider from showing a dialog, so this only asks whether the provider
  // can be had.
  const WideText name = ToUtf16(provider);
  if (AcquireContext(nullptr, reinterpret_cast<LPCWSTR>(name.c_str()), PROV_RSA_FULL,
                     CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
    return std::nullopt;
  }
  // Taken before the message is put together, since later calls could replace the thread's last
  // error.
  const auto code = static_cast<uint32_t>(GetLastError());
  return Report(command,
                "there is no provider " + QuotedField(provider) + " (" + CodeText(code) +
                    "); next: " + ProviderListAdvice() + " shows the providers",
                kLibraryFailure);
}

// Whether `password` opens the file at all: the export's result alone cannot tell a wrong
// password from a file whose keys the provider refused. Nothing is imported.
bool PasswordOpens(const Bytes& pfx, const WideText& password) {
  // The blob only borrows the bytes of `pfx`; its pointer is non-const, hence the cast.
  // ReadInput's default limit keeps the size within 32 bits, so the narrowing to DWORD loses
  // nothing.
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), const_cast<BYTE*>(pfx.data())};
  return PFXVerifyPassword(&blob, reinterpret_cast<LPCWSTR>(password.c_str()), 0) != FALSE;
}

// The steps run from cheap to final: the arguments, the provider, the file, the password, the PIN,
// then the import. A mistyped provider or an unreadable file thus ends the command before anyone
// is asked for a password, and nothing is imported until every earlier step has worked.
int ImportPfxFile(const Arguments& arguments) {
  const std::optional<std::string> provider = arguments.Option("provider");
  if (arguments.operands.size() != 1 || !provider) {
    return UsageError(arguments.command, "name one FILE and --provider", kImportUsage);
  }
  if (const auto missing = MissingProvider(arguments.command, *provider)) return *missing;
  Bytes pfx;
  if (const auto failed = ReadInput(arguments.command, arguments.operands[0], pfx)) {
    return *failed;
  }
  std::string error;
  const std::optional<Secret> password = ObtainSecret(
      arguments.Option("password-file"), SecretPrompt{"Password", arguments.operands[0]}, error);
  // No password is an input problem, so it exits with 2 like an unreadable file; what the provider
  // or the library refuses exits with 1.
  if (!password) return Report(arguments.command, error, kUsageError);
  // The one wide form serves both the import and the check after a failed import, so it has to
  // live until both are done.
  const WideSecret widePassword(*password);
  // Must come before ImportPfx: a card takes the keys only once it has its PIN. A value here is
  // the exit code that ends the command.
  if (const auto refused = HandPinToProvider(arguments, ToUtf16(*provider))) return *refused;
  if (!ImportPfx(pfx, widePassword.text(), ToUtf16(*provider))) {
    // Asked only after a failed import, to choose the message. Bytes that are no PKCS #12 file
    // fail this check just as a wrong password does, so the message names both causes.
    if (!PasswordOpens(pfx, widePassword.text())) {
      return Report(arguments.command,
                    arguments.operands[0] + ": wrong password, or no PKCS #12 file",
                    kLibraryFailure);
    }
    return Report(arguments.command,
                  "no certificate was imported with its key (the file's first certificate has "
                  "no key, or the provider refused the key)",
                  kLibraryFailure);
  }
  std::printf("imported into %s\n", provider->c_str());
  return kSuccess;
}

// Works without --provider, unlike the import and the deletion, because it only looks a
// certificate up. Operands are refused, so a subject typed without --subject is a usage error.
int PrintContainerSerial(const Arguments& arguments) {
  const std::optional<std::string> subject = arguments.Option("subject");
  if (!arguments.operands.empty() || !subject) {
    return UsageError(arguments.command, "give --subject", kSerialUsage);
  }
  const std::optional<std::string> provider = arguments.Option("provider");
  // Only a provider named by the user is checked; the default one has no name to report as
  // missing.
  if (provider) {
    if (const auto missing = MissingProvider(arguments.command, *provider)) return *missing;
  }
  // An empty optional, not an empty text, stands for the default provider.
  const std::optional<std::string> serial = ContainerSerialBySubject(
      provider ? std::optional(ToUtf16(*provider)) : std::nullopt, ToUtf16(*subject));
  if (!serial) return Report(arguments.command, "no container holds it", kLibraryFailure);
  std::printf("%s\n", serial->c_str());
  return kSuccess;
}

// Since the deletion is final, SERIAL and --provider are both required and no default provider
// steps in. The provider is checked and given its PIN before the export is called, because a card
// needs the PIN to destroy its keys.
int DeleteContainers(const Arguments& arguments) {
  const std::optional<std::string> provider = arguments.Option("provider");
  if (arguments.operands.size() != 1 || !provider) {
    return UsageError(arguments.command, "name one SERIAL and --provider", kDeleteUsage);
  }
  if (const auto missing = MissingProvider(arguments.command, *provider)) return *missing;
  if (const auto refused = HandPinToProvider(arguments, ToUtf16(*provider))) return *refused;
  if (!DeleteSigningContainers(ToUtf16(arguments.operands[0]), ToUtf16(*provider))) {
    return Report(arguments.command, "the provider cannot be opened", kLibraryFailure);
  }
  // Success prints nothing; the exit code is the whole answer.
  return kSuccess;
}

// The frame the three commands share; Body is fixed at compile time, one instance for each
// command. Help is answered before Body runs, so "--help" works without the required options. Body
// gets options that are known and have their values, but must itself check the operands and which
// options are required.
template <int (*Body)(const Arguments&)>
int RunWith(const std::string& name, const std::vector<std::string>& rest,
            const std::vector<std::string>& valued, const char* usage) {
  std::string error;
  const auto arguments = ParseArguments(name, rest, valued, error);
  if (!arguments) return UsageError(name, error, usage);
  if (arguments->help) return ShowUsage(usage);
  return Body(*arguments);
}

}  // namespace

// Listing "password-file" here also makes ParseArguments refuse "--password", so a password typed
// on the command line is not taken as a shortened file option.
int RunImportPfx(const std::string& name, const std::vector<std::string>& rest) {
  return RunWith<ImportPfxFile>(name, rest, {"provider", "password-file", kPinFileOption},
                                kImportUsage);
}

int RunContainerSerial(const std::string& name, const std::vector<std::string>& rest) {
  return RunWith<PrintContainerSerial>(name, rest, {"provider", "subject"}, kSerialUsage);
}

int RunDeleteContainers(const std::string& name, const std::vector<std::string>& rest) {
  return RunWith<DeleteContainers>(name, rest, {"provider", kPinFileOption}, kDeleteUsage);
}

}  // namespace qlsign::tool
