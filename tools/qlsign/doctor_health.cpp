#include "doctor_health.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "certificate_text.h"
#include "container_names.h"
#include "doctor_advice.h"
#include "key_location.h"
#include "line_text.h"
#include "personal_store.h"
#include "platform/certificate_walk.h"
#include "platform/owners.h"
#include "platform/platform.h"
#include "platform_codes.h"
#include "provider_list.h"
#include "shared_serials.h"
#include "utf16.h"
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#endif

namespace qlsign::tool {
namespace {

using platform::CertificateWalk;
using platform::ScopedHCERTSTORE;
using platform::ScopedHCRYPTKEY;
using platform::ScopedHCRYPTPROV;

// The key-usage bit that makes a signing certificate for the library.
constexpr BYTE kDigitalSignature = 0x80;

// Between a problem and what to do about it.
constexpr std::string_view kNext = "; next: ";

std::string Problem(const std::string& what, std::optional<uint32_t> code,
                    const std::string& next) {
  return "problem: " + what + (code ? " (" + CodeText(*code) + ")" : "") + std::string(kNext) +
         next;
}

#ifndef _WIN32
// Where the platform keeps the user's data, by the platform's own rule, and which setting said so.
struct Folder {
  std::string path;
  std::string origin;
};

// The first variable that is set and not empty wins. QLSIGN_PLATFORM_DIR is taken as it stands,
// the others get a subfolder: HOME=/home/u alone gives /home/u/.local/share/qlsigncsp. The order
// and the suffixes have to stay those of the platform, or the report describes a folder that is
// not in use.
std::optional<Folder> PlatformFolder() {
  const auto value = [](const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != 0 ? std::optional<std::string>(text) : std::nullopt;
  };
  if (const auto folder = value("QLSIGN_PLATFORM_DIR"))
    return Folder{*folder, "QLSIGN_PLATFORM_DIR"};
  if (const auto data = value("XDG_DATA_HOME"))
    return Folder{*data + "/qlsigncsp", "XDG_DATA_HOME"};
  if (const auto home = value("HOME")) return Folder{*home + "/.local/share/qlsigncsp", "HOME"};
  return std::nullopt;
}

std::string Mode(mode_t mode) {
  char text[8];
  // The mask drops the file type bits, so at most four octal digits remain and fit the buffer with
  // their terminator.
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// A folder or file that someone other than its user may read or change, or that is not the
// user's: the platform makes folders 0700 and files 0600.
std::optional<std::string> OpenToOthers(const std::string& path, const struct stat& status) {
  // Ownership is tested first and ends the check, so a path yields one finding at most.
  if (status.st_uid != ::geteuid()) {
    return path + " belongs to user " + std::to_string(status.st_uid) + ", not to you";
  }
  // The mask 077 takes in every permission of group and others: 0700 leaves 0 and passes, while
  // 0644 leaves 044 and is reported.
  if ((status.st_mode & 077) != 0) return path + " has mode " + Mode(status.st_mode);
  return std::nullopt;
}

// What an entry below the platform folder is when it is neither a folder nor a regular file: the
// platform refuses to read anything else (a link could lead anywhere, a FIFO would block it).
std::optional<std::string> OddKind(const struct stat& status) {
  if (S_ISLNK(status.st_mode)) return "a symbolic link";
  if (S_ISFIFO(status.st_mode)) return "a FIFO";
  if (S_ISSOCK(status.st_mode)) return "a socket";
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "a device";
  return std::nullopt;
}

void CheckFolder(HealthReport& report) {
  const std::optional<Folder> folder = PlatformFolder();
  if (!folder) {
    report.problems.push_back(
        Problem("no platform folder: neither QLSIGN_PLATFORM_DIR nor "
                "XDG_DATA_HOME nor HOME is set",
                std::nullopt, "set HOME, or QLSIGN_PLATFORM_DIR"));
    return;
  }
  // The platform follows a link in the folder's own place (not below it), so the check does too.
  struct stat status {};
  if (::stat(folder->path.c_str(), &status) != 0) {
    const bool missing = errno == ENOENT;
    report.facts.push_back("platform folder: " + folder->path + " (from " + folder->origin + "), " +
                           (missing ? "not made yet: the first change makes it"
                                    : std::string("cannot be read: ") + std::strerror(errno)));
    return;
  }
  if (!S_ISDIR(status.st_mode)) {
    report.problems.push_back(Problem(folder->path + " is no folder", std::nullopt,
                                      "move it away; the platform makes the folder anew"));
    return;
  }
  report.facts.push_back("platform folder: " + folder->path + " (from " + folder->origin +
                         "), mode " + Mode(status.st_mode));
  std::vector<std::string> open;
  if (auto found = OpenToOthers(folder->path, status)) open.push_back(*found);
  std::error_code error;
  for (auto walk = std::filesystem::recursive_directory_iterator(folder->path, error);
       !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
    struct stat entry {};
    if (::lstat(walk->path().c_str(), &entry) != 0) continue;
    if (const auto kind = OddKind(entry)) {
      report.problems.push_back(Problem(walk->path().string() + " is " + *kind +
                                            ", where the platform keeps only its own files, "
                                            "and is refused",
                                        kErrorAccessDenied,
                                        "remove it: rm " + walk->path().string()));
    } else if (auto found = OpenToOthers(walk->path().string(), entry)) {
      open.push_back(*found);
    }
  }
  for (const std::string& found : open) {
    report.problems.push_back(
        Problem(found + ": the platform keeps keys and PINs here", std::nullopt,
                "chmod -R go-rwx " + folder->path + " (and chown it to yourself)"));
  }
}
#endif

// Where the personal store's file is, for the advice on a damaged one.
std::string StoreFile() {
#ifndef _WIN32
  if (const std::optional<Folder> folder = PlatformFolder())
    return folder->path + "/stores/MY.store";
#endif
  return "the personal store's file";
}

void CheckStore(HealthReport& report) {
#ifndef _WIN32
  // Opening a store that is not there yet would make its folder: a check changes nothing.
  struct stat status {};
  if (::stat(StoreFile().c_str(), &status) != 0 && errno == ENOENT) {
    report.facts.push_back("personal store: empty, no certificate added yet");
    return;
  }
#endif
  const ScopedHCERTSTORE store = OpenPersonalStore();
  if (!store) {
    const DWORD code = GetLastError();
    report.problems.push_back(Problem("the personal store does not open", code,
                                      "move " + StoreFile() +
                                          " away (it may be damaged) and add the certificates "
                                          "again"));
    return;
  }
  int certificates = 0;
  int signing = 0;
  int signingWithKey = 0;
  CertificateWalk walk(store.get(), CertificateWalk::Step::kEnumerate);
  while (walk.Next()) {
    const PCCERT_CONTEXT c = walk.current();
    ++certificates;
    BYTE usage = 0;
    CertGetIntendedKeyUsage(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, c->pCertInfo, &usage, 1);
    if ((usage & kDigitalSignature) == 0) continue;
    ++signing;
    if (KeyLocationOf(c)) ++signingWithKey;
  }
  report.facts.push_back("personal store: " + std::to_string(certificates) + " certificates, " +
                         std::to_string(signing) + " for signing (" +
                         std::to_string(signingWithKey) + " with a key provider info)");
  if (signing == 0) {
    report.facts.push_back("  no signing certificate: " + ImportAdvice() +
                           " adds one with its key");
  }
  for (const SharedSerial& shared : SharedSerials()) {
    report.problems.push_back(Problem(std::to_string(shared.certificates.size()) +
                                          " certificates have the serial text " +
                                          LineField(shared.serial) + " (" + SharingText(shared) +
                                          "): the library acts on the first of them only",
                                      std::nullopt,
                                      "keep one: " + StoreRemoveAdvice(shared.serial) +
                                          " removes them all; add back the one "
                                          "to keep"));
  }
}

#ifndef _WIN32
// ", token: PIN 5 tries left, admin PIN 5 tries left" for a token, with problems for a blocked
// PIN; ", software" for a provider without PINs.
// ", PKCS #11 token of MODULE, slot N, serial S: PIN ok", with problems for a PIN that is blocked
// or one wrong try from it. The card counts its tries; only it or its issuer's tools unblock it.
std::string CardPinState(const std::string& name, const Pkcs11TokenFacts& card,
                         HealthReport& report) {
  if (card.pinLocked) {
    report.problems.push_back(
        Problem("the PIN of the card " + QuotedField(name) + " is blocked", kScardWChvBlocked,
                "unblock it with the card's PUK in its issuer's tools; qlsign cannot"));
  } else if (card.pinFinalTry) {
    report.problems.push_back(
        Problem("the card " + QuotedField(name) + " blocks its PIN at the next wrong one",
                std::nullopt, "give its PIN only when you are sure of it"));
  }
  return ", PKCS #11 token of " + QuotedField(card.module) + ", slot " + std::to_string(card.slot) +
         ", serial " + QuotedField(card.serial) + ": PIN " + PinStateWord(card) +
         (card.pinPad ? ", PIN pad" : "");
}

std::string PinState(LPCWSTR wideName, const std::string& name, HealthReport& report) {
  const std::optional<PinTries> tries = TokenPinTries(wideName);
  if (!tries) {
    const std::optional<Pkcs11TokenFacts> card = Pkcs11Token(wideName);
    return card ? CardPinState(name, *card, report) : ", software";
  }
  if (tries->left == 0) {
    report.problems.push_back(
        Problem("the PIN of the token " + QuotedField(name) + " is blocked", kScardWChvBlocked,
                tries->adminLeft == 0 ? "its admin PIN is blocked too: remove the token and "
                                        "import its keys anew"
                                      : "qlsign provider unblock " + QuotedField(name)));
  } else if (tries->adminLeft == 0) {
    report.problems.push_back(
        Problem("the admin PIN of the token " + QuotedField(name) + " is blocked for good",
                kScardWChvBlocked, "keep the user PIN safe: it can no longer be unblocked"));
  }
  return ", token: PIN " + std::to_string(tries->left) + " tries left, admin PIN " +
         std::to_string(tries->adminLeft) + " tries left";
}

// A token whose record does not read: a fact, and a problem with what to do.
void CheckUnreadableProvider(const UnreadableProvider& provider, HealthReport& report) {
  const std::string name = ToUtf8(reinterpret_cast<const CSP_WCHAR*>(provider.name.data()));
  const bool damaged = provider.error == kNteKeysetEntryBad;
  report.facts.push_back("provider: " + QuotedField(name) + ", token: its record " +
                         (damaged ? "is damaged" : "cannot be read"));
  report.problems.push_back(
      damaged ? Problem("the record of the token provider " + QuotedField(name) + " is damaged",
                        provider.error, DamagedProviderAdvice(name))
              : Problem("the record of the token provider " + QuotedField(name) + " cannot be read",
                        provider.error,
                        "make its file under providers/ of the platform folder a regular file of "
                        "yours with mode 0600"));
}
#endif

#ifndef _WIN32
// The PKCS #11 modules that QLSIGN_PKCS11_MODULES or p11-kit's registry named and that serve no
// token: missing, or failed with the module's error.
void CheckPkcs11Modules(HealthReport& report) {
  const char* named = std::getenv("QLSIGN_PKCS11_MODULES");
  const std::string where = named != nullptr ? "QLSIGN_PKCS11_MODULES" : "p11-kit's registry";
  for (const FailedModule& failed : FailedPkcs11Modules()) {
    std::error_code ignored;
    const bool missing = !std::filesystem::exists(failed.module, ignored);
    char error[32];
    std::snprintf(error, sizeof error, "CKR 0x%08X", static_cast<unsigned>(failed.error));
    const std::string what =
        "the PKCS #11 module " + QuotedField(failed.module) +
        (missing ? " is missing" : " failed to load or initialise, " + std::string(error));
    report.problems.push_back(Problem(what, std::nullopt,
                                      missing ? "install it, or take it out of " + where
                                              : "check the module and its reader, or take it "
                                                "out of " +
                                                    where));
  }
}

// Providers that keys of the personal store's certificates live with, but that are not there: a
// card or token taken out, most often. Told, not counted as a problem: a card in the drawer is
// an ordinary state, and qlsign doctor SERIAL tells what it means for one certificate.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

// A token whose record does not read is there: CheckUnreadableProvider tells of it.
void CheckAbsentProviders(const std::vector<ListedProvider>& providers,
                          const std::vector<UnreadableProvider>& unreadable, HealthReport& report) {
  // As CheckStore: a store that is not there yet is not made by a check.
  struct stat status {};
  if (::stat(StoreFile().c_str(), &status) != 0) return;
  const ScopedHCERTSTORE store = OpenPersonalStore();
  if (!store) return;
  std::vector<std::string> listed;
  for (const ListedProvider& provider : providers) {
    listed.push_back(ToUtf8(reinterpret_cast<const CSP_WCHAR*>(provider.name.data())));
  }
  std::vector<std::string> unreadableNames;  // in lower case, as the platform keeps them
  for (const UnreadableProvider& provider : unreadable) {
    unreadableNames.push_back(ToUtf8(reinterpret_cast<const CSP_WCHAR*>(provider.name.data())));
  }
  std::vector<std::pair<std::string, int>> absent;  // name, certificates
  CertificateWalk walk(store.get(), CertificateWalk::Step::kEnumerate);
  while (walk.Next()) {
    const std::optional<KeyLocation> location = KeyLocationOf(walk.current());
    if (!location || !location->provider) continue;
    const std::string name = ToUtf8(location->provider->c_str());
    if (name.empty() || std::find(listed.begin(), listed.end(), name) != listed.end()) continue;
    if (std::find(unreadableNames.begin(), unreadableNames.end(), Lower(name)) !=
        unreadableNames.end()) {
      continue;
    }
    const auto known = std::find_if(absent.begin(), absent.end(),
                                    [&](const auto& entry) { return entry.first == name; });
    if (known != absent.end()) {
      ++known->second;
    } else {
      absent.emplace_back(name, 1);
    }
  }
  for (const auto& [name, certificates] : absent) {
    report.facts.push_back("provider: " + QuotedField(name) +
                           " is not there, named by the keys of " + std::to_string(certificates) +
                           " certificates of the personal store (a card or token taken out?)");
  }
}
#endif

void CheckProviders(HealthReport& report) {
  DWORD endCode = 0;
  const std::vector<ListedProvider> providers = ListProviders(endCode);
#ifndef _WIN32
  CheckPkcs11Modules(report);
#endif
  for (const ListedProvider& provider : providers) {
    const std::string name = ToUtf8(reinterpret_cast<const CSP_WCHAR*>(provider.name.data()));
    std::string line = "provider: " + QuotedField(name) + ", type " + std::to_string(provider.type);
#ifndef _WIN32
    line += PinState(provider.name.data(), name, report);
#endif
    report.facts.push_back(line);
  }
#ifndef _WIN32
  const std::vector<UnreadableProvider> unreadable = ListUnreadableProviders();
  for (const UnreadableProvider& provider : unreadable) CheckUnreadableProvider(provider, report);
  CheckAbsentProviders(providers, unreadable, report);
#endif
  if (endCode != ERROR_NO_MORE_ITEMS) {
    report.problems.push_back(
        Problem("the providers cannot be listed", endCode, "check the platform's installation"));
  } else if (providers.empty()) {
    report.problems.push_back(
        Problem("no provider at all", std::nullopt, "check the platform's installation"));
  }
}

#ifndef _WIN32
// The software provider's names share one set of containers: they count as one provider.
std::string ProviderKey(LPCWSTR provider) {
  if (provider == nullptr || !TokenPinTries(provider)) return {};
  return Lower(ToUtf8(reinterpret_cast<const CSP_WCHAR*>(provider)));
}

// What of the personal store points at key containers: the containers its key provider infos
// name (provider, container; ASCII case does not matter, as with the platform's names), and the
// certificates themselves (their DER as byte strings), which find a container that keeps them
// with its key.
struct StorePointers {
  std::set<std::pair<std::string, std::string>> named;
  std::set<std::string> certificates;
};

std::string DerText(const BYTE* der, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(der), size);
}

StorePointers PointersOfStore(HCERTSTORE store) {
  StorePointers pointers;
  CertificateWalk walk(store, CertificateWalk::Step::kEnumerate);
  while (walk.Next()) {
    const PCCERT_CONTEXT c = walk.current();
    pointers.certificates.insert(DerText(c->pbCertEncoded, c->cbCertEncoded));
    const std::optional<KeyLocation> location = KeyLocationOf(c);
    if (!location || !location->container) continue;
    pointers.named.emplace(ProviderKey(location->providerName()),
                           Lower(ToUtf8(*location->container)));
  }
  return pointers;
}

// The certificates kept with the keys of the container; `keys` counts the keys.
std::vector<std::vector<BYTE>> KeptCertificates(const std::string& container, LPCWSTR provider,
                                                int& keys) {
  std::vector<std::vector<BYTE>> certificates;
  const WideText wideName = ToUtf16(container);
  HCRYPTPROV handle = 0;
  if (!CryptAcquireContextW(&handle, reinterpret_cast<LPCWSTR>(wideName.c_str()), provider,
                            PROV_RSA_FULL, CRYPT_SILENT)) {
    return certificates;
  }
  const ScopedHCRYPTPROV context(handle);
  for (const DWORD spec : {DWORD{AT_SIGNATURE}, DWORD{AT_KEYEXCHANGE}}) {
    HCRYPTKEY key = 0;
    if (!CryptGetUserKey(context.get(), spec, &key)) continue;
    const ScopedHCRYPTKEY owned(key);
    ++keys;
    DWORD size = 0;
    if (!CryptGetKeyParam(owned.get(), KP_CERTIFICATE, nullptr, &size, 0) || size == 0) continue;
    std::vector<BYTE> der(size);
    if (CryptGetKeyParam(owned.get(), KP_CERTIFICATE, der.data(), &size, 0)) {
      certificates.push_back(std::move(der));
    }
  }
  return certificates;
}

// The key containers that no certificate of the personal store points at: neither named by a key
// provider info nor keeping a certificate of the store. Some are a caller's own keys; others are
// left by certificates removed from the store, with private keys in them.
void CheckContainersNoCertificatePointsAt(HealthReport& report) {
  StorePointers pointers;
  // Opening a store that is not there yet would make its folder: a check changes nothing.
  struct stat status {};
  if (::stat(StoreFile().c_str(), &status) == 0 || errno != ENOENT) {
    const ScopedHCERTSTORE store = OpenPersonalStore();
    if (!store) return;  // CheckStore said why
    pointers = PointersOfStore(store.get());
  }
  DWORD endCode = 0;
  std::set<std::string> seen;
  for (const ListedProvider& provider : ListProviders(endCode)) {
    const std::string providerName =
        ToUtf8(reinterpret_cast<const CSP_WCHAR*>(provider.name.data()));
    const std::string key = ProviderKey(provider.name.data());
    if (!seen.insert(key).second) continue;
    for (const std::string& container : ContainerNames(provider.name.data())) {
      if (pointers.named.count({key, Lower(container)}) != 0) continue;
      int keys = 0;
      const auto kept = KeptCertificates(container, provider.name.data(), keys);
      if (keys == 0) continue;  // nothing secret in it
      if (std::any_of(kept.begin(), kept.end(), [&](const std::vector<BYTE>& der) {
            return pointers.certificates.count(DerText(der.data(), der.size())) != 0;
          })) {
        continue;
      }
      report.facts.push_back("key container no certificate points at: " + QuotedField(container) +
                             " of " + QuotedField(providerName) + ", " + std::to_string(keys) +
                             (keys == 1 ? " key" : " keys") +
                             (kept.empty() ? "" : " kept with a certificate not in the store"));
    }
  }
}
#endif

}  // namespace

#ifndef _WIN32
std::optional<std::string> PlatformFolderRepair() {
  HealthReport report;
  CheckFolder(report);
  if (report.problems.empty()) return std::nullopt;
  const std::string& first = report.problems.front();
  return first.substr(first.find(kNext) + kNext.size());
}
#endif

HealthReport CheckHealth() {
  HealthReport report;
#ifndef _WIN32
  CheckFolder(report);
#endif
  CheckStore(report);
  CheckProviders(report);
#ifndef _WIN32
  CheckContainersNoCertificatePointsAt(report);
#endif
  return report;
}

}  // namespace qlsign::tool
