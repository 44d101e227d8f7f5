/*
 * Runs the genkey command: it parses the arguments, looks up the one cipher named, has the library
 * make a key and prints it as hex.
 */
#include <cstdio>

#include "command_line.h"
#include "commands.h"
#include "hex.h"
#include "library_client.h"

namespace qlsign::tool {
namespace {

constexpr char kUsage[] =
    "usage: qlsign genkey des|aes\n"
    "Prints a fresh random DES (8 bytes) or AES-128 (16 bytes) key as hex, ready for a key file.\n"
    "example: qlsign genkey aes > key.hex\n";

}  // namespace

int RunGenKey(const std::string& name, const std::vector<std::string>& rest) {
  std::string error;
  const auto arguments = ParseArguments(name, rest, {}, error);
  if (!arguments) return UsageError(name, error, kUsage);
  // Help is answered before the operands are counted, so asking for it without a cipher is no
  // usage error.
  if (arguments->help) return ShowUsage(kUsage);
  if (arguments->operands.size() != 1) return UsageError(name, "name one cipher", kUsage);
  const auto cipher = CipherNamed(arguments->operands[0]);
  if (!cipher) return UsageError(name, "unknown cipher " + arguments->operands[0], kUsage);

  const auto key = GenerateKey(*cipher);
  if (!key) return Report(name, "the library could not generate a key", kLibraryFailure);
  // Only the key and a line end go to standard output, so redirecting it gives a key file.
  std::printf("%s\n", ToHex(key->data(), key->size()).c_str());
  return kSuccess;
}

}  // namespace qlsign::tool
