/*
 * Implements the encrypt and decrypt commands, which differ only in usage text, library call and
 * failure message. Both go through RunCipherCommand: ReadRequest turns the arguments and the key
 * file into a request or an exit code, then the input is read whole, run through the cipher and
 * written out. Each step that fails ends the command with its own exit code.
 */
#include <cstdio>
#include <string_view>
#include <variant>

#include "command_line.h"
#include "commands.h"
#include "hex.h"
#include "command_files.h"
#include "file_io.h"
#include "library_client.h"

namespace qlsign::tool {
namespace {

constexpr char kEncryptUsage[] =
    "usage: qlsign encrypt --cipher des|aes --key-file KEYFILE [IN [OUT]] [-o OUT]\n"
    "Encrypts IN (standard input when absent or -) to OUT (standard output when absent or -,\n"
    "and that no terminal) in CBC mode from a zero IV with PKCS #5 padding. KEYFILE holds the\n"
    "key as hex.\n"
    "example: qlsign encrypt --cipher aes --key-file key.hex contract.pdf -o contract.enc\n";
constexpr char kDecryptUsage[] =
    "usage: qlsign decrypt --cipher des|aes --key-file KEYFILE [IN [OUT]] [-o OUT]\n"
    "Decrypts what qlsign encrypt made with the same cipher and key, to OUT (standard output\n"
    "when absent or -, and that no terminal).\n"
    "example: qlsign decrypt --cipher aes --key-file key.hex contract.enc -o contract.pdf\n";

// Both paths start as "-", meaning standard input and output, and are replaced only when the
// arguments name a file.
struct CipherRequest {
  Cipher cipher;
  Bytes key;
  std::string in = "-";
  std::string out = "-";
};

// Either a request to carry out, or the exit code to end with.
using RequestOrExit = std::variant<CipherRequest, int>;

// Arguments are checked before the key file is read. Help also ends here, with the exit code of
// ShowUsage in place of a request.
RequestOrExit ReadRequest(const std::string& name, const std::vector<std::string>& rest,
                          const char* usage) {
  std::string error;
  const auto arguments = ParseArguments(name, rest, {"cipher", "key-file", "output"}, error);
  if (!arguments) return UsageError(name, error, usage);
  if (arguments->help) return ShowUsage(usage);
  const auto cipherName = arguments->Option("cipher");
  const auto keyFile = arguments->Option("key-file");
  if (!cipherName || !keyFile) {
    return UsageError(name, "--cipher and --key-file are required", usage);
  }
  const std::optional<std::string> output = arguments->Option("output");
  // With -o the output is already named, so only IN may follow; without it, IN and OUT may.
  if (arguments->operands.size() > (output ? 1 : 2)) {
    return UsageError(name, "too many files", usage);
  }
  const auto cipher = CipherNamed(*cipherName);
  if (!cipher) return UsageError(name, "unknown cipher " + *cipherName, usage);

  Bytes keyText;
  // ReadInput returns a value only on failure: the exit code to pass on.
  if (const auto failed = ReadInput(name, *keyFile, keyText)) return *failed;
  auto key =
      FromHex(std::string_view(reinterpret_cast<const char*>(keyText.data()), keyText.size()));
  // Text that isn't hex and a key of the wrong length get the same message, which names the length
  // the chosen cipher needs.
  if (!key || key->size() != cipher->keyLength) {
    return Report(
        name, *keyFile + ": expected a " + std::to_string(cipher->keyLength) + "-byte key as hex",
        kUsageError);
  }
  CipherRequest request{*cipher, std::move(*key)};
  if (!arguments->operands.empty()) request.in = arguments->operands[0];
  if (arguments->operands.size() > 1) request.out = arguments->operands[1];
  if (output) request.out = *output;
  // Checked once the output is final and before the input is read, so a refusal comes without
  // waiting for standard input.
  if (const auto refusal = RefuseBinaryTerminal(name, request.out)) return *refusal;
  return request;
}

using CipherRun = std::optional<Bytes> (*)(const Cipher&, const Bytes&, const Bytes&);

// `run` is Encrypt or Decrypt, and `failure` is the message shown when it returns nothing.
int RunCipherCommand(const std::string& name, const std::vector<std::string>& rest,
                     const char* usage, CipherRun run, const char* failure) {
  const RequestOrExit parsed = ReadRequest(name, rest, usage);
  if (const int* exitCode = std::get_if<int>(&parsed)) return *exitCode;
  // Points into `parsed`, which must outlive it. The int case has already returned, so std::get
  // finds a request.
  const auto* request = &std::get<CipherRequest>(parsed);
  Bytes input;
  if (const auto failed = ReadInput(name, request->in, input)) return *failed;
  const auto output = run(request->cipher, request->key, input);
  if (!output) return Report(name, failure, kLibraryFailure);
  // Reached only with a complete result, so a failed run never gets as far as writing to OUT.
  return WriteOutput(name, request->out, *output);
}

}  // namespace

int RunEncrypt(const std::string& name, const std::vector<std::string>& rest) {
  return RunCipherCommand(name, rest, kEncryptUsage, Encrypt, "the library could not encrypt");
}

int RunDecrypt(const std::string& name, const std::vector<std::string>& rest) {
  return RunCipherCommand(name, rest, kDecryptUsage, Decrypt, "bad key or damaged ciphertext");
}

}  // namespace qlsign::tool
