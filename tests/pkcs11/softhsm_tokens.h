// SoftHSM2 tokens in a throw-away token folder for the whole test program, filled with OpenSC's
// pkcs11-tool as a user would: the platform reaches them through QLSIGN_PKCS11_MODULES, which
// names a module that does not exist before SoftHSM2's, so a module that fails to load is left out.
#ifndef QLSIGN_TESTS_PKCS11_SOFTHSM_TOKENS_H
#define QLSIGN_TESTS_PKCS11_SOFTHSM_TOKENS_H

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QLSignCsp.h"
#include "cryptoapi.h"

namespace qlsign::test {

inline constexpr char kSoftHsmModule[] = "/usr/lib/softhsm/libsofthsm2.so";
inline constexpr char kCardLabel[] = "QLSign Card";
inline constexpr char kTwinLabel[] = "Twin";
inline constexpr char kUserPin[] = "1234";
inline const std::string kPkiFolder = QLSIGN_FIXTURES_DIR "/pki/";

inline bool RunShell(const std::string& command) {
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SoftHsmTokens : public ::testing::Environment {
 public:
  // `modules_before` are named in QLSIGN_PKCS11_MODULES before SoftHSM2's.
  explicit SoftHsmTokens(std::vector<std::string> modules_before = {})
      : modules_before_(std::move(modules_before)) {}

  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qlsign-p11-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    std::filesystem::create_directory(folder_ / "tokens");
    const std::string config = (folder_ / "softhsm2.conf").string();
    ASSERT_TRUE(RunShell("printf 'directories.tokendir = %s\\nobjectstore.backend = file\\n' " +
                         (folder_ / "tokens").string() + " > " + config));
    ASSERT_EQ(setenv("SOFTHSM2_CONF", config.c_str(), 1), 0);
    std::string modules = (folder_ / "missing-module.so").string();
    for (const std::string& module : modules_before_) modules += ":" + module;
    modules += std::string(":") + kSoftHsmModule;
    ASSERT_EQ(setenv("QLSIGN_PKCS11_MODULES", modules.c_str(), 1), 0);
    MakeTokens();
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_; }
  // The folder in which SoftHSM2 keeps the token labelled `label`.
  [[nodiscard]] std::filesystem::path TokenFolder(const std::string& label) const {
    return token_folders_.at(label);
  }

  // What pkcs11-tool --list-objects shows of the token labelled `label`, logged in.
  [[nodiscard]] std::string ListObjects(const std::string& label) const {
    const std::string listing = (folder_ / "listing.txt").string();
    if (!RunShell(ToolCommand(label, "--list-objects") + " > " + listing + " 2>&1")) return {};
    std::string text;
    if (FILE* file = std::fopen(listing.c_str(), "rb")) {
      char buffer[4096];
      for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, got);
      }
      std::fclose(file);
    }
    return text;
  }

 protected:
  // Anna's key pair and certificate as pkcs11-tool writes them; Greta's certificate without a
  // key; an EC key pair, which the platform cannot hold. Two tokens share a label.
  virtual void MakeTokens() {
    for (const char* label : {kCardLabel, kTwinLabel, kTwinLabel}) InitToken(label);
    WriteKeyAndCertificate(kCardLabel, "brixholt-sign-anna", "01", "anna");
    Tool(kCardLabel,
         "--write-object " + kPkiFolder + "osmk-sign-greta.cer --type cert --id 02 --label greta");
    Tool(kCardLabel, "--keypairgen --key-type EC:prime256v1 --id 03 --label ec");
  }

  void InitToken(const std::string& label) {
    const std::set<std::filesystem::path> before = TokenFolders();
    ASSERT_TRUE(RunShell("softhsm2-util --init-token --free --label '" + label + "' --pin " +
                         kUserPin + " --so-pin 12345678 >/dev/null"));
    for (const std::filesystem::path& made : TokenFolders()) {
      if (before.count(made) == 0) token_folders_[label] = made;
    }
  }

  void Tool(const std::string& token, const std::string& arguments) const {
    ASSERT_TRUE(RunShell(ToolCommand(token, arguments) + " >/dev/null 2>&1")) << arguments;
  }

  // The key (PKCS #8 and public key) and certificate of the test PKI's `name`, written as three
  // objects with one CKA_ID and CKA_LABEL.
  void WriteKeyAndCertificate(const std::string& token, const std::string& name,
                              const std::string& id, const std::string& label) {
    const std::string key = (folder_ / (name + ".p8")).string();
    const std::string public_key = (folder_ / (name + ".pub")).string();
    ASSERT_TRUE(RunShell("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + kPkiFolder + name +
                         ".key -out " + key));
    ASSERT_TRUE(RunShell("openssl pkey -pubout -outform DER -in " + kPkiFolder + name +
                         ".key -out " + public_key));
    const std::string object = " --id " + id + " --label " + label;
    Tool(token, "--write-object " + key + " --type privkey" + object);
    Tool(token, "--write-object " + public_key + " --type pubkey" + object);
    Tool(token, "--write-object " + kPkiFolder + name + ".cer --type cert" + object);
  }

 private:
  [[nodiscard]] std::string ToolCommand(const std::string& token,
                                        const std::string& arguments) const {
    return std::string("pkcs11-tool --module ") + kSoftHsmModule + " --token-label '" + token +
           "' --login --pin " + kUserPin + " " + arguments;
  }

  [[nodiscard]] std::set<std::filesystem::path> TokenFolders() const {
    std::set<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "tokens")) {
      folders.insert(entry.path());
    }
    return folders;
  }

  std::vector<std::string> modules_before_;
  std::filesystem::path folder_;
  std::map<std::string, std::filesystem::path> token_folders_;
};

// The providers the platform lists, in its order.
inline std::vector<std::u16string> ProviderNames() {
  std::vector<std::u16string> names;
  for (DWORD index = 0;; ++index) {
    DWORD type = 0;
    DWORD size = 0;
    if (!CryptEnumProvidersW(index, nullptr, 0, &type, nullptr, &size)) break;
    std::u16string name(size / sizeof(char16_t), u'\0');
    if (!CryptEnumProvidersW(index, nullptr, 0, &type, name.data(), &size)) break;
    name.resize(size / sizeof(char16_t) - 1);
    names.push_back(name);
  }
  return names;
}

inline std::u16string ToU16(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// The personal store's certificate list text, as CSP_GetMyCertList gives it for every issuer.
inline std::string MyCertList() {
  std::vector<CSP_WCHAR> list(64 * 390 + 1, 0);
  if (CSP_GetMyCertList(nullptr, list.data()) == nullptr) return {};
  return std::string(list.begin(), std::find(list.begin(), list.end(), 0));
}

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_PKCS11_SOFTHSM_TOKENS_H
