#include "demo_store.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <cryptoapi.h>

#include "demo_certificates.h"
#include "personal_store.h"
#include "QLSignCsp.h"
#include "utf16.h"

namespace qlsign::tool {

namespace {

// Removes the demo's folder at exit.
struct FolderRemoval {
  std::filesystem::path folder;
  ~FolderRemoval() {
    std::error_code ignored;
    // The overload with an error code reports a failed removal there instead of throwing out of a
    // destructor. An empty path means no folder was made.
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
};

bool AddSampleCertificates() {
  const platform::ScopedHCERTSTORE store = OpenPersonalStore();
  if (!store) return false;
  bool added = true;
  // Two chains: each issuer, then its subject's signing and exchange certificates.
  for (const auto* der : {&demo_certificates::kBrixholtCa, &demo_certificates::kBrixholtSigning,
                          &demo_certificates::kBrixholtExchange, &demo_certificates::kOsmkCa,
                          &demo_certificates::kOsmkSigning, &demo_certificates::kOsmkExchange}) {
    added = CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der->data(),
                                             static_cast<DWORD>(der->size()),
                                             CERT_STORE_ADD_USE_EXISTING, nullptr) &&
            added;
  }
  return added;
}

FolderRemoval& Removal() {
  // Built on the first call and destroyed at normal process exit, which is when the folder goes.
  static FolderRemoval removal;
  return removal;
}

}  // namespace

bool UseThrowAwayPlatformFolder() {
  FolderRemoval& removal = Removal();
  std::string pattern = (std::filesystem::temp_directory_path() / "qlsign-demo-XXXXXX").string();
  // mkdtemp replaces the six X in place, so pattern holds the real path afterwards. The path is
  // recorded only on success, so the removal never meets a folder that was not made here.
  if (mkdtemp(pattern.data()) == nullptr) return false;
  removal.folder = pattern;
  return setenv("QLSIGN_PLATFORM_DIR", pattern.c_str(), 1) == 0;
}

const std::filesystem::path& ThrowAwayFolder() {
  return Removal().folder;
}

bool ShowStoreStep() {
  if (!AddSampleCertificates()) {
    std::printf("store: FAILED to add the sample certificates\n");
    return false;
  }
  std::printf(
      "store: a \"Brixholt\" and an \"OSMK\" chain (issuer, signing and exchange certificate) "
      "in a throw-away store\n");
  CSP_WCHAR serial[128] = {};
  const WideText osmk = ToUtf16("OSMK");
  const bool selected = CSP_SelectFirstCertForIssuer(osmk.c_str(), serial, 128) != nullptr;
  std::printf("first --issuer OSMK      %s\n", selected ? ToUtf8(serial).c_str() : "FAILED");
  const int32_t count = CSP_GetCertCountForIssuerFromMy(nullptr);
  std::printf("count                    %d signing certificates\n", count);
  // Room for 390 characters per signing certificate, the most an entry takes.
  std::vector<CSP_WCHAR> list(390 * static_cast<size_t>(count > 0 ? count : 0) + 1);
  // The export takes no size, so the buffer has to be big enough beforehand: a count of 2 gives
  // 390 * 2 + 1 = 781 characters.
  const bool listed = CSP_GetMyCertList(nullptr, list.data()) != nullptr;
  std::printf("list                     %s\n", listed ? ToUtf8(list.data()).c_str() : "FAILED");
  // Two is the expected count because each of the two chains has one signing certificate.
  return selected && count == 2 && listed;
}

bool ShowSelfTestStep() {
  const bool passed = CSP_Tester() == 1;
  std::printf("selftest                 %s\n", passed ? "PASS" : "FAIL");
  return passed;
}

}  // namespace qlsign::tool
