// qlsign: the library's capabilities on the command line, reached only through its exports.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"

namespace {

using qlsign::tool::Command;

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
    {"demo", "run every capability on sample data", qlsign::tool::RunDemo},
};

int ShowHelp(std::FILE* stream) {
  std::fprintf(stream, "usage: qlsign COMMAND [ARGUMENTS]   (qlsign COMMAND --help for more)\n\n");
  for (const Command& command : kCommands) {
    std::fprintf(stream, "  %-18s %s\n", command.name, command.summary);
  }
  return stream == stdout ? qlsign::tool::kSuccess : qlsign::tool::kUsageError;
}

int Run(const std::vector<std::string>& words) {
  if (words.empty()) return ShowHelp(stderr);
  if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") return ShowHelp(stdout);
  for (const Command& command : kCommands) {
    if (words[0] == command.name) {
      return command.run(command.name, std::vector<std::string>(words.begin() + 1, words.end()));
    }
  }
  std::fprintf(stderr, "qlsign: unknown command %s\n", words[0].c_str());
  return ShowHelp(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    // Inputs too large for this machine: the library was never asked.
    std::fprintf(stderr, "qlsign: not enough memory for the input\n");
    return qlsign::tool::kUsageError;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qlsign: %s\n", e.what());
    return qlsign::tool::kLibraryFailure;
  }
}
