// A walk through what the library does, on sample data, showing each result.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "hex.h"
#include "library_client.h"
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include "QLSignCsp.h"
#include "demo_containers.h"
#include "demo_signatures.h"
#include "demo_store.h"
#include "demo_token.h"
#include "utf16.h"
#endif

namespace qlsign::tool {
namespace {

constexpr char kUsage[] =
    "usage: qlsign demo\n"
    "Runs each capability of the library on sample data and shows the results.\n"
    "example: qlsign demo\n";

Bytes BytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

std::string Hex(const Bytes& bytes) {
  return ToHex(bytes.data(), bytes.size());
}

bool ShowMd5() {
  const auto digest = Md5Hex(BytesOf("abc"));
  std::printf("md5 \"abc\"                 %s\n", digest ? digest->c_str() : "FAILED");
  return digest.has_value();
}

// One line for each of the three steps, judged by whether the decrypted bytes equal the message.
// The key is generated anew on each call, so the key and cipher text shown cannot serve as
// expected values. After a failed encryption the decryption is not tried and both lines say
// FAILED.
bool ShowCipherRoundTrip(const Cipher& cipher, const std::string& message) {
  const auto key = GenerateKey(cipher);
  if (!key) {
    std::printf("genkey %s: FAILED\n", cipher.name);
    return false;
  }
  const auto cipherText = Encrypt(cipher, *key, BytesOf(message));
  const auto plainText = cipherText ? Decrypt(cipher, *key, *cipherText) : std::nullopt;
  std::printf("genkey %-3s                %s\n", cipher.name, Hex(*key).c_str());
  std::printf("encrypt %-3s \"%s\"  %s\n", cipher.name, message.c_str(),
              cipherText ? Hex(*cipherText).c_str() : "FAILED");
  const bool same = plainText && *plainText == BytesOf(message);
  // The quoted text is a temporary that lives until printf returns; the pointer must not be kept
  // beyond this statement.
  std::printf("decrypt %-3s               %s\n", cipher.name,
              same ? ("\"" + message + "\"").c_str() : "FAILED");
  return same;
}

#ifndef _WIN32
// Someone at a terminal to ask: the demo never waits when run by a script or a test.
bool Interactive() {
  // Standard input and output must both be terminals, so a pipe on either side skips the dialog.
  // Opening /dev/tty then proves that the process has a controlling terminal, and O_NOCTTY keeps
  // the open from acquiring one.
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) return false;
  const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return false;
  ::close(terminal);
  return true;
}

// The selection dialog over the demo's store, when someone can answer it. Cancelling is an
// answer too, so this step does not fail.
void ShowSelectionStep() {
  if (!Interactive()) {
    std::printf("select                   skipped: not on a terminal\n");
    return;
  }
  std::printf("select: choose a certificate (Enter skips)\n");
  // Puts the line out before the dialog starts, as standard output may still hold it in its
  // buffer.
  std::fflush(stdout);
  std::vector<CSP_WCHAR> serial(128);
  // The call gives back the buffer it was handed when a certificate was chosen; any other pointer
  // counts as nothing chosen. The 128 passed must stay equal to the size of `serial`.
  const bool chosen =
      CSP_SelectCertForIssuerDialog(nullptr, nullptr, serial.data(), 128) == serial.data();
  std::printf("select                   %s\n",
              chosen ? ToUtf8(serial.data()).c_str() : "nothing chosen");
}
#endif

}  // namespace

int RunDemo(const std::string& name, const std::vector<std::string>& rest) {
  std::string error;
  const auto arguments = ParseArguments(name, rest, {}, error);
  if (!arguments) return UsageError(name, error, kUsage);
  if (arguments->help) return ShowUsage(kUsage);
  if (!arguments->operands.empty()) return UsageError(name, "takes no operands", kUsage);

#ifndef _WIN32
  // Has to come before the store, container and signature steps, so that their sample keys and
  // certificates go into a folder of the demo's own; without it the demo stops here.
  if (!UseThrowAwayPlatformFolder())
    return Report(name, "cannot make a throw-away folder", kLibraryFailure);
#endif
  bool allWorked = ShowMd5();
  for (const char* cipherName : {"des", "aes"}) {
    // The step stands to the left of && so that it runs even after an earlier failure; with the
    // operands swapped, one failure would silence all later steps. The ten-byte message fills
    // neither an 8-byte DES block nor a 16-byte AES block, so the round trip also covers a partial
    // block.
    allWorked = ShowCipherRoundTrip(*CipherNamed(cipherName), "ten bytes!") && allWorked;
  }
#ifndef _WIN32
  allWorked = ShowStoreStep() && allWorked;
  allWorked = ShowContainerStep() && allWorked;
  allWorked = ShowSignatureStep() && allWorked;
  allWorked = ShowTokenStep() && allWorked;
  // Leaves `allWorked` alone: a skipped or cancelled dialog does not fail the demo.
  ShowSelectionStep();
  allWorked = ShowSelfTestStep() && allWorked;
#endif
  std::printf("%s\n", allWorked ? "demo: every step worked" : "demo: a step FAILED");
  return allWorked ? kSuccess : kLibraryFailure;
}

}  // namespace qlsign::tool
