#include "pin_handover.h"

#include <string>

#include "QLSignCsp.h"
#include "commands.h"
#include "platform/platform.h"
#include "provider_context.h"
#include "secret_input.h"

namespace qlsign::tool {
namespace {

std::optional<Secret> PinFromFile(const Arguments& arguments, std::string& error) {
  const std::optional<std::string> path = arguments.Option(kPinFileOption);
  if (!path) return std::nullopt;
  return ReadSecretFile(*path, error);
}

int Refused(const Arguments& arguments, const std::string& what) {
  return Report(arguments.command, "the PIN of " + what + " was refused", kLibraryFailure);
}

}  // namespace

std::optional<int> HandPinToCertificateKey(const Arguments& arguments, const WideText& serial) {
  if (!arguments.Option(kPinFileOption)) return std::nullopt;
  std::string error;
  const std::optional<Secret> pin = PinFromFile(arguments, error);
  if (!pin) return Report(arguments.command, error, kUsageError);
  const WideSecret widePin(*pin);
  if (CSP_VerifyCertPin(serial.c_str(), widePin.text().c_str()) == 1) return std::nullopt;
  return Refused(arguments, "the key of " + ToUtf8(serial.c_str()));
}

std::optional<int> HandPinToProvider(const Arguments& arguments, const WideText& provider) {
  if (!arguments.Option(kPinFileOption)) return std::nullopt;
  std::string error;
  const std::optional<Secret> pin = PinFromFile(arguments, error);
  if (!pin) return Report(arguments.command, error, kUsageError);
  const auto* name = reinterpret_cast<LPCWSTR>(provider.c_str());
  const platform::ScopedHCRYPTPROV context =
      AcquireContext(nullptr, name, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT);
  const auto* bytes = reinterpret_cast<const BYTE*>(pin->text().c_str());
  if (context && CryptSetProvParam(context.get(), PP_SIGNATURE_PIN, bytes, 0)) return std::nullopt;
  return Refused(arguments, ToUtf8(provider.c_str()));
}

}  // namespace qlsign::tool
