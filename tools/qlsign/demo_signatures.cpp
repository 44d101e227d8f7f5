#include "demo_signatures.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cryptoapi.h>

#include "demo_certificates.h"
#include "certificate_lookups.h"
#include "certificate_text.h"
#include "demo_store.h"
#include "file_io.h"
#include "hex.h"
#include "platform/owners.h"
#include "signature_calls.h"
#include "store_import.h"
#include "utf16.h"

// POSIX leaves this declaration to the program; posix_spawn needs it to hand the environment on to
// the child.
extern char** environ;

namespace qlsign::tool {

namespace {

constexpr std::string_view kText = "Pay Bob 100 EUR.";
// Same length as kText and different in one digit, 1 against 9, so a check that looked only at the
// size would accept it.
constexpr std::string_view kChangedText = "Pay Bob 900 EUR.";

Bytes BytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

void Show(const std::string& step, const std::string& result) {
  std::printf("%-25s%s\n", step.c_str(), result.c_str());
}

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

// Anna Schmidt's key into a new container of the software provider, her certificate into the
// store with its key provider info, as qlsign store import does; her serial text.
std::optional<std::string> ImportSigningKey() {
  const Bytes pfx(demo_certificates::kBrixholtSigningPfx.begin(),
                  demo_certificates::kBrixholtSigningPfx.end());
  std::vector<ImportedCertificate> imported;
  std::string error;
  if (!ImportPfxIntoStore(pfx, ToUtf16(kSamplePfxPassword), WideText(QLSIGN_SOFTWARE_PROV), false,
                          imported, error)) {
    std::printf("signing key: FAILED: %s\n", error.c_str());
    return std::nullopt;
  }
  // The file may bring certificates without a key, which have no container; the first one with a
  // container is the one that can sign, and its serial text goes to all later steps.
  for (const ImportedCertificate& certificate : imported) {
    if (!certificate.container) continue;
    std::printf(
        "signing key: %s's PKCS #12 file into the software provider, her certificate "
        "into the store\n",
        certificate.commonName.c_str());
    return certificate.serialText;
  }
  std::printf("signing key: FAILED: the sample file holds no key\n");
  return std::nullopt;
}

std::string SerialOf(const Bytes& der) {
  const platform::ScopedPCCERT_CONTEXT certificate(CertCreateCertificateContext(
      X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size())));
  if (!certificate) return "?";
  return SerialText(certificate.get());
}

// The certificate, its subject, and the exchange certificate of that subject.
bool ShowLookups(const std::string& serial) {
  // The lookups form a chain: serial to certificate, serial to subject, subject to exchange
  // certificate. Without a subject the last one is not tried and shows FAILED.
  const std::optional<Bytes> der = CertificateBySerial(ToUtf16(serial));
  Show("cert " + serial, der ? std::to_string(der->size()) + " bytes of DER" : "FAILED");
  const std::optional<WideText> subject = SubjectBySerial(ToUtf16(serial));
  Show("subject", subject ? ToUtf8(*subject) : "FAILED");
  const std::optional<Bytes> exchange =
      subject ? ExchangeCertificateBySubject(*subject) : std::nullopt;
  Show("exchange-cert SUBJECT", exchange
                                    ? "the certificate with serial text " + SerialOf(*exchange) +
                                          ", " + std::to_string(exchange->size()) + " bytes"
                                    : "FAILED");
  return der && subject && exchange;
}

// The openssl program on PATH, or nothing.
std::optional<std::filesystem::path> OpensslOnPath() {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "";
  while (!folders.empty()) {
    // With "/usr/bin:/bin" the colon is at 8, the candidate is /usr/bin/openssl, and 9 characters
    // are dropped, which leaves "/bin". There no colon is found, so the whole rest is dropped and
    // the loop ends. An unset PATH is treated as empty and finds nothing.
    const size_t colon = folders.find(':');
    const std::filesystem::path candidate =
        std::filesystem::path(folders.substr(0, colon)) / "openssl";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    folders.remove_prefix(colon == std::string_view::npos ? folders.size() : colon + 1);
  }
  return std::nullopt;
}

// Runs the program with its standard streams on /dev/null; true when it exits with 0.
bool RunQuietly(const std::filesystem::path& program, std::vector<std::string> arguments) {
  posix_spawn_file_actions_t streams;
  if (posix_spawn_file_actions_init(&streams) != 0) return false;
  posix_spawn_file_actions_addopen(&streams, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&streams, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&streams, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The argument list holds bare pointers into `program` and `arguments`, so neither may change
  // until the spawn has returned. `arguments` is taken by value to give the writable strings that
  // argv asks for, and the null pointer at the end marks where the list stops.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &streams, nullptr, argv.data(), environ);
  // Released before the result is looked at, so a failed spawn frees the actions too. posix_spawn
  // returns its error number, so success is 0 and errno is not consulted.
  posix_spawn_file_actions_destroy(&streams);
  if (spawned != 0) return false;
  int status = 0;
  // A signal can interrupt the wait while the child still runs; only then is it repeated, since
  // giving up would leave the child uncollected.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // A child killed by a signal has no exit code, so WIFEXITED is tested first and such an end
  // counts as failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// openssl verifies the message on its own (the signer's certificate is not checked against a
// chain) and writes the content out, which must be the text. A missing openssl skips the check.
bool ShowOpensslCheck(const Bytes& message) {
  const std::optional<std::filesystem::path> openssl = OpensslOnPath();
  if (!openssl) {
    Show("openssl smime -verify", "skipped: no openssl on PATH");
    return true;
  }
  const std::filesystem::path messageFile = ThrowAwayFolder() / "demo-message.p7";
  const std::filesystem::path contentFile = ThrowAwayFolder() / "demo-content.txt";
  // openssl starts only when the message has been written. -binary keeps it from converting line
  // ends, so the content can be compared byte for byte.
  const bool verified =
      WriteAll(messageFile.string(), message) &&
      RunQuietly(*openssl, {"smime", "-verify", "-inform", "DER", "-noverify", "-binary", "-in",
                            messageFile.string(), "-out", contentFile.string()});
  // Exit code 0 alone is not enough: the message carries its own content, and a valid signature
  // over some other text must fail here.
  const std::optional<Bytes> content = verified ? ReadAll(contentFile.string()) : std::nullopt;
  const bool same = content && *content == BytesOf(kText);
  Show("openssl smime -verify", same       ? "valid, content " + Quoted(kText)
                                : verified ? "FAILED: other content"
                                           : "FAILED");
  return same;
}

bool ShowPkcs7(const std::string& serial) {
  const std::optional<Bytes> message = SignPkcs7(ToUtf16(serial), BytesOf(kText));
  Show("sign",
       Quoted(kText) + ": " +
           (message ? std::to_string(message->size()) + "-byte PKCS #7 message" : "FAILED"));
  if (!message) return false;
  const bool valid = VerifyPkcs7(*message, BytesOf(kText));
  Show("verify", valid ? "valid" : "FAILED: not valid");
  // The counterpart of the check above: a verifier that accepted everything would pass that one,
  // so the step works only when the changed text is refused.
  const bool refused = !VerifyPkcs7(*message, BytesOf(kChangedText));
  Show("verify, changed text",
       Quoted(kChangedText) + ": " + (refused ? "invalid, as it must be" : "FAILED: valid"));
  // openssl is asked only when both checks by the library came out right.
  return valid && refused && ShowOpensslCheck(*message);
}

bool ShowBareSignature(const std::string& serial) {
  const std::optional<Bytes> signature = BareSign(ToUtf16(serial), BytesOf(kText));
  // A bare signature is handed over without a certificate, so BareVerify needs the signer's;
  // VerifyPkcs7 above gets by with the message and the text.
  const std::optional<Bytes> certificate = CertificateBySerial(ToUtf16(serial));
  if (!signature || !certificate) {
    Show("bare-sign", Quoted(kText) + ": FAILED");
    return false;
  }
  // Shows at most the first 8 bytes, which is 16 hex digits; the minimum keeps a shorter signature
  // from being read past its end.
  Show("bare-sign", Quoted(kText) + ": " + std::to_string(signature->size()) + " bytes, " +
                        ToHex(signature->data(), std::min<size_t>(signature->size(), 8)) + "...");
  const bool valid = BareVerify(*certificate, BytesOf(kText), *signature);
  const bool refused = !BareVerify(*certificate, BytesOf(kChangedText), *signature);
  Show("bare-verify", std::string(valid ? "valid" : "FAILED: not valid") +
                          "; changed text: " + (refused ? "invalid" : "FAILED: valid"));
  return valid && refused;
}

}  // namespace

bool ShowSignatureStep() {
  const std::optional<std::string> serial = ImportSigningKey();
  if (!serial) return false;
  // Each result is kept in a variable, and the last call stands first in the &&, so all three
  // steps run and print even when an earlier one failed.
  const bool looked = ShowLookups(*serial);
  const bool signedPkcs7 = ShowPkcs7(*serial);
  return ShowBareSignature(*serial) && signedPkcs7 && looked;
}

}  // namespace qlsign::tool
