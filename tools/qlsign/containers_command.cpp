// qlsign containers: the key containers of a provider of the POSIX platform, each with its keys
// and the serial text of the certificate kept with each key, read through the platform's calls.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <cryptoapi.h>

#include "certificate_text.h"
#include "command_line.h"
#include "commands.h"
#include "platform/owners.h"
#include "utf16.h"

namespace qlsign::tool {
namespace {

using platform::ScopedHCRYPTKEY;
using platform::ScopedHCRYPTPROV;
using platform::ScopedPCCERT_CONTEXT;

constexpr char kUsage[] =
    "usage: qlsign containers [--provider NAME]\n"
    "Lists the key containers of the provider (the software provider by default): one line\n"
    "each, the container name, a tab, its keys with the serial text of the certificate kept\n"
    "with each (\"signature=SERIAL exchange=-\"; \"-\" when the key has none).\n"
    "example:\n"
    "       qlsign containers --provider \"Office Token\"\n";

// The serial text of the certificate kept with `key`, or "-".
std::string CertificateSerial(HCRYPTKEY key) {
  DWORD size = 0;
  if (!CryptGetKeyParam(key, KP_CERTIFICATE, nullptr, &size, 0) || size == 0) return "-";
  std::vector<BYTE> der(size);
  if (!CryptGetKeyParam(key, KP_CERTIFICATE, der.data(), &size, 0)) return "-";
  const ScopedPCCERT_CONTEXT certificate(
      CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(), size));
  return certificate ? SerialText(certificate.get()) : "-";
}

// "signature=SERIAL exchange=SERIAL" for the keys the container has.
std::string KeysOf(const WideText& container, LPCWSTR provider) {
  HCRYPTPROV handle = 0;
  if (!CryptAcquireContextW(&handle, reinterpret_cast<LPCWSTR>(container.c_str()), provider,
                            PROV_RSA_FULL, CRYPT_SILENT)) {
    return "(cannot be opened)";
  }
  const ScopedHCRYPTPROV context(handle);
  std::string keys;
  for (const auto& [spec, label] : {std::pair{DWORD{AT_SIGNATURE}, "signature"},
                                    std::pair{DWORD{AT_KEYEXCHANGE}, "exchange"}}) {
    HCRYPTKEY key = 0;
    if (!CryptGetUserKey(context.get(), spec, &key)) continue;
    const ScopedHCRYPTKEY owned(key);
    if (!keys.empty()) keys += ' ';
    keys += std::string(label) + "=" + CertificateSerial(owned.get());
  }
  return keys.empty() ? "(no keys)" : keys;
}

int List(const std::optional<std::string>& providerName) {
  const std::optional<WideText> provider =
      providerName ? std::optional(ToUtf16(*providerName)) : std::nullopt;
  const LPCWSTR providerText =
      provider ? reinterpret_cast<LPCWSTR>(provider->c_str()) : static_cast<LPCWSTR>(nullptr);
  HCRYPTPROV handle = 0;
  if (!CryptAcquireContextW(&handle, nullptr, providerText, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    return Report("containers", "no such provider", kLibraryFailure);
  }
  const ScopedHCRYPTPROV enumeration(handle);
  std::vector<BYTE> name;
  for (DWORD flags = CRYPT_FIRST;; flags = CRYPT_NEXT) {
    DWORD size = 0;
    // The size query gives the longest name, so no name is cut short.
    if (!CryptGetProvParam(enumeration.get(), PP_ENUMCONTAINERS, nullptr, &size, flags)) break;
    name.resize(size);
    if (!CryptGetProvParam(enumeration.get(), PP_ENUMCONTAINERS, name.data(), &size, flags)) break;
    const std::string text(reinterpret_cast<const char*>(name.data()));
    std::printf("%s\t%s\n", text.c_str(), KeysOf(ToUtf16(text), providerText).c_str());
  }
  return GetLastError() == ERROR_NO_MORE_ITEMS
             ? kSuccess
             : Report("containers", "the containers cannot be listed", kLibraryFailure);
}

}  // namespace

int RunContainers(const std::string& name, const std::vector<std::string>& rest) {
  std::string error;
  const auto arguments = ParseArguments(name, rest, {"provider"}, error);
  if (!arguments) return UsageError(name, error, kUsage);
  if (arguments->help) return ShowUsage(kUsage);
  if (!arguments->operands.empty()) return UsageError(name, "takes no operands", kUsage);
  return List(arguments->Option("provider"));
}

}  // namespace qlsign::tool
