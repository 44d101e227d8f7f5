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
#include "container_names.h"
#include "json_writer.h"
#include "line_text.h"
#include "platform/owners.h"
#include "provider_context.h"
#include "utf16.h"

namespace qlsign::tool {
namespace {

using platform::ScopedHCRYPTKEY;
using platform::ScopedHCRYPTPROV;
using platform::ScopedPCCERT_CONTEXT;

constexpr char kUsage[] =
    "usage: qlsign containers [--provider NAME] [--json]\n"
    "Lists the key containers of the provider (the software provider by default): one line\n"
    "each, the container name (control characters and backslashes escaped), a tab, its keys\n"
    "with the serial text of the certificate kept with each (\"signature=SERIAL exchange=-\";\n"
    "\"-\" when the key has none; \"(no keys)\", \"(cannot be opened)\"). With --json an array\n"
    "of objects {\"name\", \"opened\", \"keys\": [{\"kind\" (\"signature\" or \"exchange\"),\n"
    "\"certificate_serial\" (null for none)}]}.\n"
    "example: qlsign containers --provider \"Office Token\"\n"
    "example: qlsign containers --json\n";

// The serial text of the certificate kept with `key`; nothing when it has none.
std::optional<std::string> CertificateSerial(HCRYPTKEY key) {
  // The first call asks for the size alone, the second fetches the certificate's DER. A failure at
  // any step counts as no certificate, so the listing shows "-" and goes on.
  DWORD size = 0;
  if (!CryptGetKeyParam(key, KP_CERTIFICATE, nullptr, &size, 0) || size == 0) return std::nullopt;
  std::vector<BYTE> der(size);
  if (!CryptGetKeyParam(key, KP_CERTIFICATE, der.data(), &size, 0)) return std::nullopt;
  const ScopedPCCERT_CONTEXT certificate(
      CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(), size));
  if (!certificate) return std::nullopt;
  return SerialText(certificate.get());
}

struct ContainerKey {
  // Points to a string literal, so it stays valid however long the entry is kept.
  const char* kind;
  std::optional<std::string> certificateSerial;
};

// What a container holds; `opened` is false when it cannot be opened.
struct Container {
  // The name as the platform gave it; it is escaped for text output only when List prints the
  // line.
  std::string name;
  bool opened = false;
  std::vector<ContainerKey> keys;
};

// Turns a name from the enumeration into a record of its keys. It opens a context of its own for
// the container, and a container that refuses still gives a record, with `opened` false, so it
// appears in the listing.
Container Open(const std::string& name, LPCWSTR provider) {
  Container container{.name = name, .opened = false, .keys = {}};
  const WideText wideName = ToUtf16(name);
  // No CRYPT_VERIFYCONTEXT here, since the container's own keys are wanted; CRYPT_SILENT makes a
  // provider that would ask the user fail instead.
  const ScopedHCRYPTPROV context = AcquireContext(reinterpret_cast<LPCWSTR>(wideName.c_str()),
                                                  provider, PROV_RSA_FULL, CRYPT_SILENT);
  if (!context) return container;
  container.opened = true;
  // This order is also the order of the output: the signature key first, then the exchange key.
  for (const auto& [keySpec, kind] : {std::pair{DWORD{AT_SIGNATURE}, "signature"},
                                      std::pair{DWORD{AT_KEYEXCHANGE}, "exchange"}}) {
    HCRYPTKEY key = 0;
    // A container need not hold both kinds of key, so a missing one is passed over and is no
    // error.
    if (!CryptGetUserKey(context.get(), keySpec, &key)) continue;
    // Releases the key at the end of each round, and so before `context`, which the key belongs
    // to.
    const ScopedHCRYPTKEY owned(key);
    container.keys.push_back({kind, CertificateSerial(owned.get())});
  }
  return container;
}

// "signature=SERIAL exchange=SERIAL" for the keys the container has.
std::string KeysText(const Container& container) {
  // Checked before the keys, because a container that was not opened has an empty list too. With a
  // signature certificate 1F2E and an exchange key without one, the text is "signature=1F2E
  // exchange=-".
  if (!container.opened) return "(cannot be opened)";
  if (container.keys.empty()) return "(no keys)";
  std::string keys;
  for (const ContainerKey& key : container.keys) {
    if (!keys.empty()) keys += ' ';
    keys += std::string(key.kind) + "=" + key.certificateSerial.value_or("-");
  }
  return keys;
}

// An unopened container and one without keys both give an empty "keys" array; "opened" tells them
// apart.
JsonObject ContainerObject(const Container& container) {
  JsonArray keys;
  for (const ContainerKey& key : container.keys) {
    keys.Add(JsonObject()
                 .String("kind", key.kind)
                 .StringOrNull("certificate_serial", key.certificateSerial));
  }
  return JsonObject()
      .String("name", container.name)
      .Boolean("opened", container.opened)
      .Array("keys", keys);
}

int List(const std::optional<std::string>& providerName, bool json) {
  const std::optional<WideText> provider =
      providerName ? std::optional(ToUtf16(*providerName)) : std::nullopt;
  // Points into `provider`, which must therefore outlive each use below, those inside the callback
  // included. Null asks for the default provider.
  const LPCWSTR providerText =
      provider ? reinterpret_cast<LPCWSTR>(provider->c_str()) : static_cast<LPCWSTR>(nullptr);
  const ScopedHCRYPTPROV enumeration =
      AcquireContext(nullptr, providerText, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT);
  if (!enumeration) return Report("containers", "no such provider", kLibraryFailure);
  JsonArray array;
  // Each container is opened through a separate context, so the position of `enumeration` in its
  // list is not disturbed.
  const bool listed = ForEachContainerName(enumeration.get(), [&](const char* name) {
    const Container container = Open(name, providerText);
    if (json) {
      array.Add(ContainerObject(container));
    } else {
      std::printf("%s\t%s\n", LineField(container.name).c_str(), KeysText(container).c_str());
    }
  });
  // By now the text lines read so far are already printed, while the JSON is held back until the
  // list is complete, so a reader of --json never gets part of an array.
  if (!listed) return Report("containers", "the containers cannot be listed", kLibraryFailure);
  if (json) std::printf("%s", array.Document().c_str());
  return kSuccess;
}

}  // namespace

int RunContainers(const std::string& name, const std::vector<std::string>& rest) {
  std::string error;
  const auto arguments = ParseArguments(name, rest, {"provider"}, error, {"json"});
  if (!arguments) return UsageError(name, error, kUsage);
  if (arguments->help) return ShowUsage(kUsage);
  // Checked after the help, so "--help" is answered even with a stray operand beside it.
  if (!arguments->operands.empty()) return UsageError(name, "takes no operands", kUsage);
  return List(arguments->Option("provider"), arguments->Switch("json"));
}

}  // namespace qlsign::tool
