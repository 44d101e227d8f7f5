// qlsign store add|list|remove|import: the POSIX platform's personal store, administered through
// the platform's own calls (on Windows the system's tools do this).
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <cryptoapi.h>
#include <cryptoapi/administration.h>

#include "certificate_text.h"
#include "command_line.h"
#include "commands.h"
#include "command_files.h"
#include "file_io.h"
#include "json_writer.h"
#include "key_location.h"
#include "line_text.h"
#include "near_miss.h"
#include "pem.h"
#include "personal_store.h"
#include "platform/certificate_walk.h"
#include "platform/owners.h"
#include "platform/platform.h"
#include "pin_handover.h"
#include "store_import.h"
#include "utf16.h"

namespace qlsign::tool {
namespace {

constexpr char kUsage[] =
    "usage: qlsign store add FILE...     put certificates (DER or PEM) into the personal store\n"
    "       qlsign store list [--json]   one line per certificate: serial text, subject and\n"
    "                                    issuer common names, usage class, key container,\n"
    "                                    tab-separated (\"-\" for none; control characters\n"
    "                                    escaped); with --json an array of objects {\"serial\",\n"
    "                                    \"common_name\", \"issuer_common_name\", \"usage\",\n"
    "                                    \"container\", \"provider\"} (null for none)\n"
    "       qlsign store remove SERIAL   take out every certificate with that serial text\n"
    "       qlsign store import FILE.p12... [--password-file F] [--provider NAME [--pin-file F]]\n"
    "                                    [--exportable]\n"
    "                                    each file's keys into new containers of the provider\n"
    "                                    (the software provider by default; exportable only\n"
    "                                    with --exportable), its certificates into the store;\n"
    "                                    the password is the first line of F (for every file),\n"
    "                                    or asked for each file on the terminal\n"
    "example: qlsign store add ca.pem signer.cer\n"
    "example: qlsign store import anna.p12 --password-file pw.txt --provider \"Office Token\"\n"
    "example: qlsign store list --json\n";

using platform::CertificateWalk;
using platform::ScopedHCERTSTORE;
using platform::ScopedPCCERT_CONTEXT;

// "signing", "exchange", "signing+exchange", or nothing for a certificate of neither kind.
const char* UsageClass(PCCERT_CONTEXT certificate) {
  // Stays zero for a certificate without a key usage extension. The call then returns false, which
  // needs no check of its own: zero already means neither kind.
  BYTE usage = 0;
  CertGetIntendedKeyUsage(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, certificate->pCertInfo, &usage,
                          1);
  const bool signing = (usage & CERT_DIGITAL_SIGNATURE_KEY_USAGE) != 0;
  // Either encipherment bit is enough. A usage byte of 0xA0 (digital signature 0x80, key
  // encipherment 0x20) gives "signing+exchange"; 0x06, certificate and CRL signing only, gives
  // null.
  const bool exchange =
      (usage & (CERT_KEY_ENCIPHERMENT_KEY_USAGE | CERT_DATA_ENCIPHERMENT_KEY_USAGE)) != 0;
  return signing && exchange ? "signing+exchange"
         : signing           ? "signing"
         : exchange          ? "exchange"
                             : nullptr;
}

// The container and provider that a certificate's key provider info names.
struct KeyPlace {
  // Each is none on its own account, and both are none when the certificate has no key location.
  std::optional<std::string> container;
  std::optional<std::string> provider;
};

// Keeps none apart from empty: an empty wide text comes back as an empty string, which Field does
// not turn into "-".
std::optional<std::string> TextOf(const std::optional<WideText>& wide) {
  return wide ? std::optional(ToUtf8(*wide)) : std::nullopt;
}

KeyPlace KeyPlaceOf(PCCERT_CONTEXT certificate) {
  const std::optional<KeyLocation> location = KeyLocationOf(certificate);
  if (!location) return {};
  return {TextOf(location->container), TextOf(location->provider)};
}

// Why the store took none of the certificates, by the platform's code: a change of the store can
// fail on its files as well as on the bytes.
std::string WhyNotAdded(DWORD code) {
  switch (code) {
    case ERROR_ACCESS_DENIED:
      return "the platform refused a file or folder of the store (a link, a special file, or "
             "one open to others); qlsign doctor names it";
    case ERROR_INVALID_DATA:
      // As a damaged store fails every open of it.
      return "cannot open the personal store";
    case ERROR_DISK_FULL:
      return "no room on the disk for the store's file";
    case CRYPT_E_FILE_ERROR:
      return "the store's file cannot be written";
    default:
      return "the personal store took none of the certificates";
  }
}

// The certificates of one input file, as DER.
struct FileCertificates {
  const std::string* file;
  std::vector<Bytes> certificates;
};

// The first input file with bytes that are no certificate the store takes, looked for after the
// store refused the batch, so that the refusal names its file.
const std::string* FileRefused(const std::vector<FileCertificates>& inputs) {
  for (const FileCertificates& input : inputs) {
    for (const Bytes& der : input.certificates) {
      const ScopedPCCERT_CONTEXT decoded(CertCreateCertificateContext(
          X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size())));
      if (!decoded) return input.file;
    }
  }
  return nullptr;
}

// Every certificate of every file goes into the store in one change, so that a thousand files
// cost one write, and a file that is refused leaves the store as it was. The change appends to
// the store without reading it, so one addition costs the same however many the store holds. What
// is printed comes from the contexts of the decodings that checked the certificates: a twin that
// the store holds already has the same bytes.
int Add(const std::string& name, const std::vector<std::string>& files) {
  if (files.empty()) return UsageError(name, "name at least one certificate file", kUsage);
  std::vector<FileCertificates> inputs;
  std::vector<const BYTE*> encoded;
  std::vector<DWORD> sizes;
  for (const std::string& file : files) {
    Bytes bytes;
    if (const auto failed = ReadInput(name, file, bytes)) return *failed;
    auto found = CertificatesIn(bytes);
    if (!found) return Report(name, file + ": damaged PEM", kUsageError);
    inputs.push_back(FileCertificates{&file, std::move(*found)});
  }
  for (const FileCertificates& input : inputs) {
    for (const Bytes& der : input.certificates) {
      encoded.push_back(der.data());
      sizes.push_back(static_cast<DWORD>(der.size()));
    }
  }
  std::vector<PCCERT_CONTEXT> added(encoded.size(), nullptr);
  if (!QLSignAppendEncodedCertificatesToSystemStore(
          platform::kPersonalStoreName, X509_ASN_ENCODING, static_cast<DWORD>(encoded.size()),
          encoded.data(), sizes.data(), CERT_STORE_ADD_USE_EXISTING, added.data())) {
    const DWORD code = GetLastError();
    if (const std::string* refused = FileRefused(inputs)) {
      return Report(name, *refused + ": not a certificate the store takes", kLibraryFailure);
    }
    return Report(name, WhyNotAdded(code), kLibraryFailure);
  }
  std::vector<ScopedPCCERT_CONTEXT> owned;
  for (PCCERT_CONTEXT context : added) owned.emplace_back(context);
  for (const ScopedPCCERT_CONTEXT& certificate : owned) {
    std::printf("%s\t%s\n", SerialText(certificate.get()).c_str(),
                LineField(CommonName(certificate.get(), 0)).c_str());
  }
  return kSuccess;
}

// A field of a store list line: the text escaped, "-" for none.
std::string Field(const std::optional<std::string>& text) {
  return text ? LineField(*text) : "-";
}

int List(const std::string& name, bool json) {
  const ScopedHCERTSTORE store = OpenPersonalStore();
  if (!store) return Report(name, "cannot open the personal store", kLibraryFailure);
  JsonArray array;
  CertificateWalk walk(store.get(), CertificateWalk::Step::kEnumerate);
  while (walk.Next()) {
    const PCCERT_CONTEXT c = walk.current();
    const char* usage = UsageClass(c);
    const KeyPlace key = KeyPlaceOf(c);
    if (json) {
      array.Add(JsonObject()
                    .String("serial", SerialText(c))
                    .String("common_name", CommonName(c, 0))
                    .String("issuer_common_name", CommonName(c, CERT_NAME_ISSUER_FLAG))
                    .StringOrNull("usage", usage ? std::optional<std::string>(usage) : std::nullopt)
                    .StringOrNull("container", key.container)
                    .StringOrNull("provider", key.provider));
      continue;
    }
    std::printf("%s\t%s\t%s\t%s\t%s\n", SerialText(c).c_str(), LineField(CommonName(c, 0)).c_str(),
                LineField(CommonName(c, CERT_NAME_ISSUER_FLAG)).c_str(), usage ? usage : "-",
                Field(key.container).c_str());
  }
  if (json) std::printf("%s", array.Document().c_str());
  return kSuccess;
}

int Remove(const std::string& name, const std::string& serial) {
  const ScopedHCERTSTORE store = OpenPersonalStore();
  if (!store) return Report(name, "cannot open the personal store", kLibraryFailure);
  // Collected first: deleting frees the context the walk stands on.
  std::vector<ScopedPCCERT_CONTEXT> matching;
  CertificateWalk walk(store.get(), CertificateWalk::Step::kEnumerate);
  while (walk.Next()) {
    if (SerialText(walk.current()) == serial) {
      matching.emplace_back(CertDuplicateCertificateContext(walk.current()));
    }
  }
  if (matching.empty()) return Report(name, "no certificate has serial " + serial, kLibraryFailure);
  bool allRemoved = true;
  for (ScopedPCCERT_CONTEXT& c : matching) {
    const std::string subject = CommonName(c.get(), 0);
    const KeyPlace key = KeyPlaceOf(c.get());
    // The deletion frees the context, whether or not it removes the certificate.
    if (CertDeleteCertificateFromStore(c.release())) {
      std::printf("removed %s\t%s\n", serial.c_str(), LineField(subject).c_str());
      // The store holds certificates only: the private key stays where it is.
      if (key.container && key.provider) {
        std::fprintf(stderr,
                     "qlsign: the key container %s of %s stays; delete it with: qlsign "
                     "delete-containers %s --provider %s\n",
                     QuotedField(*key.container).c_str(), QuotedField(*key.provider).c_str(),
                     serial.c_str(), QuotedField(*key.provider).c_str());
      }
    } else {
      allRemoved = false;
    }
  }
  return allRemoved ? kSuccess : Report(name, "the store kept a certificate", kLibraryFailure);
}

// An action that is not one, or one given the wrong number of operands.
int IncompleteAction(const std::string& name, const std::string& action, std::size_t operands) {
  const std::vector<std::string_view> actions = {"add", "list", "remove", "import"};
  if (std::find(actions.begin(), actions.end(), action) == actions.end()) {
    return UsageError(name, "unknown action " + action + DidYouMean(NearMisses(action, actions)),
                      kUsage);
  }
  if (action == "list") return UsageError(name, "list takes no operand", kUsage);
  if (action == "remove" && operands != 0) {
    return UsageError(name, "remove takes one SERIAL", kUsage);
  }
  return UsageError(name, action + " needs " + (action == "remove" ? "a SERIAL" : "a FILE"),
                    kUsage);
}

}  // namespace

int RunStore(const std::string& name, const std::vector<std::string>& rest) {
  std::string error;
  const auto arguments = ParseArguments(name, rest, {"password-file", "provider", kPinFileOption},
                                        error, {"exportable", "json"});
  if (!arguments) return UsageError(name, error, kUsage);
  if (arguments->help) return ShowUsage(kUsage);
  const std::vector<std::string>& words = arguments->operands;
  if (words.empty()) return UsageError(name, "name an action: add, list or remove", kUsage);
  const std::vector<std::string> operands(words.begin() + 1, words.end());
  const std::string action = name + " " + words[0];
  if (arguments->Switch("json") && words[0] != "list") {
    return UsageError(name, "only list takes --json", kUsage);
  }
  if (words[0] == "add") return Add(action, operands);
  if (words[0] == "list" && operands.empty()) return List(action, arguments->Switch("json"));
  if (words[0] == "remove" && operands.size() == 1) return Remove(action, operands[0]);
  if (arguments->Option(kPinFileOption) &&
      (words[0] != "import" || !arguments->Option("provider"))) {
    return UsageError(name, "only import with --provider takes --pin-file", kUsage);
  }
  if (words[0] == "import" && !operands.empty()) {
    if (const auto refused =
            HandPinToProvider(*arguments, ToUtf16(*arguments->Option("provider")))) {
      return *refused;
    }
    return ImportIntoStore(operands, arguments->Option("password-file"),
                           arguments->Option("provider"), arguments->Switch("exportable"));
  }
  return IncompleteAction(name, words[0], operands.size());
}

}  // namespace qlsign::tool
