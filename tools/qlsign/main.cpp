// qlsign: the library's capabilities on the command line, reached only through its exports.
#include <cstdio>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "core_dumps.h"
#include "commands.h"
#include "library_file.h"
#include "near_miss.h"
#include "terminal_restore.h"

namespace {

using qlsign::tool::Command;

// The single table behind dispatch, help and the suggestions for a mistyped name. A new command
// needs an entry here to run at all; an entry in a family list below only decides where the help
// shows it.
constexpr Command kCommands[] = {
    {"md5", "MD5 digest of a file as hex", qlsign::tool::RunMd5},
    {"genkey", "a fresh DES or AES-128 key as hex", qlsign::tool::RunGenKey},
    {"encrypt", "encrypt a file with DES or AES-128", qlsign::tool::RunEncrypt},
    {"decrypt", "decrypt a file with DES or AES-128", qlsign::tool::RunDecrypt},
    {"first", "the first signing certificate by issuer", qlsign::tool::RunFirst},
    {"count", "how many signing certificates an issuer has", qlsign::tool::RunCount},
    {"list", "the signing certificates, by common name", qlsign::tool::RunList},
    {"select", "choose a signing certificate, get its serial text", qlsign::tool::RunSelect},
    {"cert", "a certificate's DER by its serial text", qlsign::tool::RunCert},
    {"subject", "a certificate's subject name text by its serial text", qlsign::tool::RunSubject},
    {"exchange-cert", "the exchange certificate of a subject", qlsign::tool::RunExchangeCert},
    {"sign", "sign a file: a PKCS #7 signed message", qlsign::tool::RunSign},
    {"verify", "check a PKCS #7 signed message and its content", qlsign::tool::RunVerify},
    {"bare-sign", "a bare RSA signature over a file", qlsign::tool::RunBareSign},
    {"bare-verify", "check a bare signature with a certificate", qlsign::tool::RunBareVerify},
    {"import-pfx", "a PKCS #12 file's keys into new containers", qlsign::tool::RunImportPfx},
    {"container-serial", "a container's exchange certificate by subject",
     qlsign::tool::RunContainerSerial},
    {"delete-containers", "delete the containers of a certificate",
     qlsign::tool::RunDeleteContainers},
    {"pin", "give a certificate's key container its signature PIN", qlsign::tool::RunPin},
    {"selftest", "the library's self-test over the personal store", qlsign::tool::RunSelftest},
#ifndef _WIN32
    {"store", "add, list and remove certificates of the personal store", qlsign::tool::RunStore},
    {"provider", "add, list and remove token providers; change and unblock their PINs",
     qlsign::tool::RunProvider},
    {"containers", "the key containers of a provider", qlsign::tool::RunContainers},
#endif
    {"doctor", "check the platform, or why a certificate cannot sign", qlsign::tool::RunDoctor},
    {"demo", "run every capability on sample data", qlsign::tool::RunDemo},
};

// The help shows the commands by the family of exports they reach; a command named in no family
// shows after the last one.
struct Family {
  const char* title;
  // A view of one of the arrays below, not a copy, so the array has to live as long as the family
  // does; arrays at namespace scope do.
  std::span<const std::string_view> commands;
};

// Each name in these lists must match its kCommands entry letter for letter. A name without an
// entry is skipped in the help without a message, and the command it was meant for moves to the
// end, after the families.
constexpr std::string_view kPrimitives[] = {"md5", "genkey", "encrypt", "decrypt"};
constexpr std::string_view kDiscovery[] = {"first", "count", "list", "select"};
constexpr std::string_view kLookups[] = {"cert", "subject", "exchange-cert"};
constexpr std::string_view kSignatures[] = {"sign", "verify", "bare-sign", "bare-verify"};
constexpr std::string_view kPin[] = {"pin"};
constexpr std::string_view kContainers[] = {"import-pfx", "container-serial", "delete-containers"};
constexpr std::string_view kSelfTest[] = {"selftest"};
// On Windows kCommands has none of these three, so the whole family, heading included, drops out
// of the help there.
constexpr std::string_view kPlatform[] = {"store", "provider", "containers"};
constexpr std::string_view kChecks[] = {"doctor", "demo"};

// The order here is the order of the headings in the help.
constexpr Family kFamilies[] = {
    {"Hashes, ciphers and keys", kPrimitives},
    {"Certificate discovery", kDiscovery},
    {"Certificate lookups", kLookups},
    {"Signatures", kSignatures},
    {"Signature PIN", kPin},
    {"Key containers", kContainers},
    {"Self-test", kSelfTest},
    {"Platform administration (POSIX)", kPlatform},
    {"Checks and the tour", kChecks},
};

// Tells ShowHelp which commands the family headings have not already covered.
bool InAnyFamily(std::string_view name) {
  for (const Family& family : kFamilies) {
    for (std::string_view member : family.commands) {
      if (member == name) return true;
    }
  }
  return false;
}

// The name is padded to 18 characters so that the summaries line up. The longest name,
// delete-containers, has 17 and still fits; a name over 18 would push its own summary to the
// right.
void ShowCommand(std::FILE* stream, const Command& command) {
  std::fprintf(stream, "  %-18s %s\n", command.name, command.summary);
}

// The family's heading and those of its commands that this build has; nothing when it has none.
void ShowFamily(std::FILE* stream, const Family& family) {
  // The heading waits for the first command that matches, so a family without any prints nothing,
  // and one with several prints its heading once.
  bool titled = false;
  for (std::string_view name : family.commands) {
    for (const Command& command : kCommands) {
      // `name` is a string_view, so this compares the characters and not the pointers.
      if (name != command.name) continue;
      if (!titled) std::fprintf(stream, "%s:\n", family.title);
      titled = true;
      ShowCommand(stream, command);
    }
  }
}

int ShowHelp(std::FILE* stream) {
  std::fprintf(stream,
               "usage: qlsign COMMAND [ARGUMENTS]   (qlsign COMMAND --help for more)\n"
               "       qlsign --version\n\n");
  for (const Family& family : kFamilies) ShowFamily(stream, family);
  // Second pass for the commands in no family: without it, one added to kCommands alone would run
  // but stay out of the help.
  for (const Command& command : kCommands) {
    if (!InAnyFamily(command.name)) ShowCommand(stream, command);
  }
  std::fprintf(stream,
               "\nexit status: 0 success; 1 the library or the platform said no, or a check "
               "failed;\n2 a usage error (also an input that cannot be read, an output that "
               "cannot be written).\n"
               "example: qlsign list --json\n");
  // The stream tells the two callers apart: help that was asked for goes to standard output and
  // succeeds with 0, while help shown because no command was given goes to standard error and ends
  // with 2.
  return stream == stdout ? qlsign::tool::kSuccess : qlsign::tool::kUsageError;
}

int ShowVersion() {
  std::printf("qlsign %s\n", QLSIGN_VERSION);
  std::printf("library: %s\n", qlsign::tool::LibraryFileName().c_str());
  return qlsign::tool::kSuccess;
}

// Picks the action from the first word and returns the exit status of the process.
int Run(const std::vector<std::string>& words) {
  // Has to come first, since everything below reads words[0].
  if (words.empty()) return ShowHelp(stderr);
  if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") return ShowHelp(stdout);
  if (words[0] == "--version") return ShowVersion();
  for (const Command& command : kCommands) {
    if (words[0] == command.name) {
      // The command gets its own name, for its messages, and the words after it: "qlsign cert 00AB
      // -o a.cer" calls RunCert with "cert" and the three words 00AB, -o and a.cer.
      return command.run(command.name, std::vector<std::string>(words.begin() + 1, words.end()));
    }
  }
  // Reached only when no entry matched. The suggestions are drawn from the commands this build
  // has, so a Windows build does not offer store or provider.
  std::vector<std::string_view> names;
  for (const Command& command : kCommands) names.emplace_back(command.name);
  const std::string suggestion =
      qlsign::tool::DidYouMean(qlsign::tool::NearMisses(words[0], names));
  std::fprintf(stderr, "qlsign: unknown command %s%s\nqlsign --help lists the commands.\n",
               words[0].c_str(), suggestion.c_str());
  return qlsign::tool::kUsageError;
}

}  // namespace

// Prepares the process before any command runs, then turns whatever Run returns or throws into the
// exit status.
int main(int argc, char** argv) {
  // First of all: commands read passwords and PINs, which a core file would keep. A failure
  // leaves the process as it was, which is no reason to refuse the work.
  (void)qlsign::tool::TurnOffCoreDumps();
  // Before any question turns the terminal's echo off.
  qlsign::tool::RestoreTerminalOnSignals();
  try {
    // The program's own name, argv[0], is left out. The vector is built inside the try, so running
    // out of memory here is reported like any later shortage.
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    // Inputs too large for this machine: the library was never asked.
    std::fprintf(stderr, "qlsign: not enough memory for the input\n");
    // This handler must stand before the one for std::exception, the base class of bad_alloc,
    // which would otherwise catch it and return 1 in place of 2.
    return qlsign::tool::kUsageError;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qlsign: %s\n", e.what());
    // Any other standard exception counts as a failure of the library or the platform, status 1,
    // with its own text as the message.
    return qlsign::tool::kLibraryFailure;
  }
}
