/*
 * Runs a token key through its whole use: import from a PKCS #12 file, a wrong PIN, the right PIN,
 * signing and verifying. The serial text that the import returns ties the steps together, since
 * the PIN check and the signature both name the certificate by it. A failed import ends the step
 * at once, while later failures are printed and gathered into the final result.
 */
#include "demo_token.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "demo_certificates.h"
#include "QLSignCsp.h"
#include "demo_containers.h"
#include "demo_store.h"
#include "signature_calls.h"
#include "store_import.h"

namespace qlsign::tool {

namespace {

// Has to differ from kDemoTokenPin, or the refusal that the step expects cannot happen.
constexpr char kWrongPin[] = "0000";
constexpr std::string_view kText = "Pay Bob 100 EUR.";

void Show(const std::string& step, const std::string& result) {
  // Pads the step's name to 25 columns so that the results line up; a longer name pushes its
  // result to the right.
  std::printf("%-25s%s\n", step.c_str(), result.c_str());
}

// Bernd Becker's key into a new container of the token, his certificate into the store with
// its key provider info; his serial text.
std::optional<std::string> ImportIntoToken(const WideText& token) {
  const std::vector<uint8_t> pfx(demo_certificates::kBrixholtBothPfx.begin(),
                                 demo_certificates::kBrixholtBothPfx.end());
  std::vector<ImportedCertificate> imported;
  std::string error;
  if (!ImportPfxIntoStore(pfx, ToUtf16(kSamplePfxPassword), token, false, imported, error)) {
    Show("store import (token)", "FAILED: " + error);
    return std::nullopt;
  }
  for (const ImportedCertificate& certificate : imported) {
    // Passes over certificates that came without a key container; the first one with a container
    // supplies the serial text.
    if (!certificate.container) continue;
    Show("store import (token)",
         certificate.commonName + "'s key into the token, the certificate into the store");
    return certificate.serialText;
  }
  Show("store import (token)", "FAILED: the sample file holds no key");
  return std::nullopt;
}

// The PIN through the export, as qlsign pin gives it.
bool GivePin(const std::string& serial, const char* pin) {
  const WideText wideSerial = ToUtf16(serial);
  const WideText widePin = ToUtf16(pin);
  // Only 1 counts as accepted; every other result is taken as a refusal.
  return CSP_VerifyCertPin(wideSerial.c_str(), widePin.c_str()) == 1;
}

}  // namespace

bool ShowTokenStep() {
  const std::optional<std::string> serial = ImportIntoToken(ToUtf16(kDemoToken));
  if (!serial) return false;
  // The refusal is the wanted outcome here, hence the negation.
  const bool refused = !GivePin(*serial, kWrongPin);
  Show(std::string("pin, wrong PIN ") + kWrongPin,
       refused ? "refused, as it must be" : "FAILED: accepted");
  const bool accepted = GivePin(*serial, kDemoTokenPin);
  Show(std::string("pin ") + kDemoTokenPin, accepted ? "accepted" : "FAILED: refused");
  // The token keeps the accepted PIN for this process, so signing asks nobody.
  const Bytes text(kText.begin(), kText.end());
  // Signing is tried only after the PIN was accepted. Otherwise message stays empty, and the sign
  // and verify lines both report FAILED.
  const std::optional<Bytes> message = accepted ? SignPkcs7(ToUtf16(*serial), text) : std::nullopt;
  Show("sign (token key)",
       "\"" + std::string(kText) + "\": " +
           (message ? std::to_string(message->size()) + "-byte PKCS #7 message" : "FAILED"));
  // The test of message comes first because an empty optional must not be dereferenced.
  const bool valid = message && VerifyPkcs7(*message, text);
  Show("verify", valid ? "valid" : "FAILED: not valid");
  return refused && accepted && valid;
}

}  // namespace qlsign::tool
