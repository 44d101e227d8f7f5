// SoftHSM2 tokens in a throw-away token folder for the whole test program, filled with OpenSC's
// pkcs11-tool as a user would: the platform reaches them through QLSIGN_PKCS11_MODULES, which
// names a module that does not exist before SoftHSM2's, so a module that fails to load is left out.
#ifndef QLSIGN_TESTS_PKCS11_SOFTHSM_TOKENS_H
#define QLSIGN_TESTS_PKCS11_SOFTHSM_TOKENS_H

#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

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
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qlsign-p11-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    std::filesystem::create_directory(folder_ / "tokens");
    const std::string config = (folder_ / "softhsm2.conf").string();
    ASSERT_TRUE(RunShell("printf 'directories.tokendir = %s\\nobjectstore.backend = file\\n' " +
                         (folder_ / "tokens").string() + " > " + config));
    ASSERT_EQ(setenv("SOFTHSM2_CONF", config.c_str(), 1), 0);
    const std::string modules = (folder_ / "missing-module.so").string() + ":" + kSoftHsmModule;
    ASSERT_EQ(setenv("QLSIGN_PKCS11_MODULES", modules.c_str(), 1), 0);
    for (const char* label : {kCardLabel, kTwinLabel, kTwinLabel}) {
      ASSERT_TRUE(RunShell(std::string("softhsm2-util --init-token --free --label '") + label +
                           "' --pin " + kUserPin + " --so-pin 12345678 >/dev/null"));
    }
    // Anna's key pair and certificate as pkcs11-tool writes them; Greta's certificate without a
    // key; an EC key pair, which the platform cannot hold.
    WriteKeyAndCertificate("brixholt-sign-anna", "01", "anna");
    Tool("--write-object " + kPkiFolder + "osmk-sign-greta.cer --type cert --id 02 --label greta");
    Tool("--keypairgen --key-type EC:prime256v1 --id 03 --label ec");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_; }

 private:
  void Tool(const std::string& arguments) const {
    ASSERT_TRUE(RunShell(std::string("pkcs11-tool --module ") + kSoftHsmModule +
                         " --token-label '" + kCardLabel + "' --login --pin " + kUserPin + " " +
                         arguments + " >/dev/null 2>&1"))
        << arguments;
  }
  void WriteKeyAndCertificate(const std::string& name, const std::string& id,
                              const std::string& label) {
    const std::string key = (folder_ / (name + ".p8")).string();
    const std::string public_key = (folder_ / (name + ".pub")).string();
    ASSERT_TRUE(RunShell("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + kPkiFolder + name +
                         ".key -out " + key));
    ASSERT_TRUE(RunShell("openssl pkey -pubout -outform DER -in " + kPkiFolder + name +
                         ".key -out " + public_key));
    const std::string object = " --id " + id + " --label " + label;
    Tool("--write-object " + key + " --type privkey" + object);
    Tool("--write-object " + public_key + " --type pubkey" + object);
    Tool("--write-object " + kPkiFolder + name + ".cer --type cert" + object);
  }

  std::filesystem::path folder_;
};

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_PKCS11_SOFTHSM_TOKENS_H
