#include <cstdio>
#include <string_view>
#include <variant>

#include "command_line.h"
#include "commands.h"
#include "hex.h"
#include "file_io.h"
#include "library_client.h"

namespace qlsign::tool {
namespace {

constexpr char kEncryptUsage[] =
    "usage: qlsign encrypt --cipher des|aes --key-file KEYFILE [IN [OUT]]\n"
    "Encrypts IN (standard input when absent or -) to OUT (standard output when absent or -)\n"
    "in CBC mode from a zero IV with PKCS #5 padding. KEYFILE holds the key as hex.\n";
constexpr char kDecryptUsage[] =
    "usage: qlsign decrypt --cipher des|aes --key-file KEYFILE [IN [OUT]]\n"
    "Decrypts what qlsign encrypt made with the same cipher and key.\n";

struct CipherRequest {
  Cipher cipher;
  Bytes key;
  std::string in = "-";
  std::string out = "-";
};

// Either a request to carry out, or the exit code to end with.
using RequestOrExit = std::variant<CipherRequest, int>;

RequestOrExit ReadRequest(const std::string& name, const std::vector<std::string>& rest,
                          const char* usage) {
  std::string error;
  const auto arguments = ParseArguments(name, rest, {"cipher", "key-file"}, error);
  if (!arguments) return UsageError(name, error, usage);
  if (arguments->help) return ShowUsage(usage);
  const auto cipherName = arguments->Option("cipher");
  const auto keyFile = arguments->Option("key-file");
  if (!cipherName || !keyFile) {
    return UsageError(name, "--cipher and --key-file are required", usage);
  }
  if (arguments->operands.size() > 2) return UsageError(name, "too many files", usage);
  const auto cipher = CipherNamed(*cipherName);
  if (!cipher) return UsageError(name, "unknown cipher " + *cipherName, usage);

  const auto keyText = ReadAll(*keyFile);
  if (!keyText) return Report(name, "cannot read " + *keyFile, kUsageError);
  auto key =
      FromHex(std::string_view(reinterpret_cast<const char*>(keyText->data()), keyText->size()));
  if (!key || key->size() != cipher->keyLength) {
    return Report(
        name, *keyFile + ": expected a " + std::to_string(cipher->keyLength) + "-byte key as hex",
        kUsageError);
  }
  CipherRequest request{*cipher, std::move(*key)};
  if (!arguments->operands.empty()) request.in = arguments->operands[0];
  if (arguments->operands.size() > 1) request.out = arguments->operands[1];
  return request;
}

using CipherRun = std::optional<Bytes> (*)(const Cipher&, const Bytes&, const Bytes&);

int RunCipherCommand(const std::string& name, const std::vector<std::string>& rest,
                     const char* usage, CipherRun run, const char* failure) {
  const RequestOrExit parsed = ReadRequest(name, rest, usage);
  if (const int* exitCode = std::get_if<int>(&parsed)) return *exitCode;
  const auto* request = &std::get<CipherRequest>(parsed);
  const auto input = ReadAll(request->in);
  if (!input) return Report(name, "cannot read " + request->in, kUsageError);
  const auto output = run(request->cipher, request->key, *input);
  if (!output) return Report(name, failure, kLibraryFailure);
  if (!WriteAll(request->out, *output))
    return Report(name, "cannot write " + request->out, kUsageError);
  return kSuccess;
}

}  // namespace

int RunEncrypt(const std::string& name, const std::vector<std::string>& rest) {
  return RunCipherCommand(name, rest, kEncryptUsage, Encrypt, "the library could not encrypt");
}

int RunDecrypt(const std::string& name, const std::vector<std::string>& rest) {
  return RunCipherCommand(name, rest, kDecryptUsage, Decrypt, "bad key or damaged ciphertext");
}

}  // namespace qlsign::tool
