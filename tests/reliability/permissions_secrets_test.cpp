// Secrets never reach a file of the platform folder: not a PKCS #12 file's password, not a
// token's PINs (old or new), not the private key a token keeps (it is sealed), whatever was done
// with them; and the command line's error messages never show a PIN it was given.
#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QLSignCsp.h"
#include "cryptoapi.h"
#include "cryptoapi/administration.h"
#include "cryptoapi/store_test_support.h"

namespace qlsign::test {
namespace {

constexpr char16_t kToken[] = u"Secret Token";
constexpr char kPin[] = "pin-4821-user";
constexpr char kAdminPin[] = "adm-7390-admin";
constexpr char kNewPin[] = "new-5566-pin";
// PRIVATEKEYBLOB of a 2048-bit key: header and RSAPUBKEY (20 bytes), modulus (256), then the first
// prime (128).
constexpr std::size_t kFirstPrimeOffset = 20 + 256;
constexpr std::size_t kPrimeSize = 128;

Bytes Fixture(const std::string& relative) {
  return ReadFile(std::string(QLSIGN_FIXTURES_DIR) + "/" + relative);
}

Bytes Ascii(const char* text) {
  return Bytes(text, text + std::char_traits<char>::length(text));
}

Bytes Utf16Le(const Bytes& ascii) {
  Bytes bytes;
  for (const BYTE b : ascii) {
    bytes.push_back(b);
    bytes.push_back(0);
  }
  return bytes;
}

class Secrets : public PlatformFolderTest {};

TEST_F(Secrets, AreInNoFileOfThePlatformFolder) {
  const Bytes password = Fixture("pki/pfx-password.txt");
  const std::u16string wide_password(password.begin(), password.end());
  ASSERT_TRUE(QLSignAddTokenProvider(kToken, PROV_RSA_FULL, kPin, kAdminPin));

  // PKCS #12 imports into the token and into the software provider's default container.
  const Bytes token_pfx = Fixture("pki/brixholt-sign-anna.pfx");
  EXPECT_TRUE(CSP_ImportEncryptionCart(token_pfx.data(), static_cast<int32_t>(token_pfx.size()),
                                       wide_password.c_str(), CSP_CStringW_FromText(kToken)));
  const Bytes software_pfx = Fixture("pki/brixholt-sign-cjk.pfx");
  EXPECT_TRUE(CSP_ImportEncryptionCart(software_pfx.data(),
                                       static_cast<int32_t>(software_pfx.size()),
                                       wide_password.c_str(), CSP_CStringW_FromText(nullptr)));
  // The token's key used with its PIN, a wrong PIN tried, and the PIN changed.
  HCRYPTPROV provider = 0;
  ASSERT_TRUE(CryptAcquireContextW(&provider, nullptr, kToken, PROV_RSA_FULL, CRYPT_SILENT));
  EXPECT_FALSE(CryptSetProvParam(provider, PP_SIGNATURE_PIN,
                                 reinterpret_cast<const BYTE*>("wrong-pin-0000"), 0));
  EXPECT_TRUE(
      CryptSetProvParam(provider, PP_SIGNATURE_PIN, reinterpret_cast<const BYTE*>(kPin), 0));
  HCRYPTKEY key = 0;
  EXPECT_TRUE(CryptGetUserKey(provider, AT_KEYEXCHANGE, &key));
  CryptDestroyKey(key);
  CryptReleaseContext(provider, 0);
  EXPECT_TRUE(QLSignChangeTokenPin(kToken, kPin, kNewPin));

  // The token's key is the one of this blob (the certificate's), and it is kept sealed.
  const Bytes blob = Fixture("blobs/anna-2048.sign.private.blob");
  const Bytes prime(blob.begin() + kFirstPrimeOffset,
                    blob.begin() + kFirstPrimeOffset + kPrimeSize);
  const std::vector<std::pair<const char*, Bytes>> secrets = {
      {"the password", password},
      {"the password as UTF-16", Utf16Le(password)},
      {"the PIN", Ascii(kPin)},
      {"the wrong PIN", Ascii("wrong-pin-0000")},
      {"the admin PIN", Ascii(kAdminPin)},
      {"the new PIN", Ascii(kNewPin)},
      {"the token key's prime", prime},
  };
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const Bytes bytes = ReadFile(entry.path());
    for (const auto& [what, secret] : secrets) {
      EXPECT_EQ(std::search(bytes.begin(), bytes.end(), secret.begin(), secret.end()), bytes.end())
          << what << " in " << entry.path();
    }
  }
  EXPECT_GE(files, 4u);  // the token's record and container, the software container, locks
}

// What the command prints on both its outputs, and whether it succeeded.
std::pair<bool, std::string> RunTool(const std::string& arguments) {
  const std::string command = std::string(QLSIGN_TOOL) + " " + arguments + " 2>&1 </dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  char buffer[256];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pipe != nullptr ? ::pclose(pipe) : -1;
  return {status == 0, output};
}

TEST_F(Secrets, AreInNoErrorMessageOfTheCommandLine) {
  const auto write = [&](const char* name, const std::string& text) {
    std::ofstream(root_ / name) << text;
    return (root_ / name).string();
  };
  const std::string pin = write("pin", kPin);
  const std::string admin = write("admin", kAdminPin);
  const std::string wrong = write("wrong", "wrong-pin-7777");
  const std::string fresh = write("new", "fresh-pin-8888");
  const std::string too_long = write("long", std::string(300, 'K'));
  ASSERT_TRUE(
      RunTool("provider add Tok --token --pin-file " + pin + " --admin-pin-file " + admin).first);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"provider set-pin Tok --pin-file " + wrong + " --new-pin-file " + fresh, "wrong-pin-7777"},
      {"provider set-pin Tok --pin-file " + wrong + " --new-pin-file " + fresh, "fresh-pin-8888"},
      {"provider set-pin Tok --pin-file " + pin + " --new-pin-file " + too_long,
       std::string(300, 'K')},
      {"provider unblock Tok --admin-pin-file " + wrong + " --new-pin-file " + fresh,
       "wrong-pin-7777"},
      {"provider add Tok --token --pin-file " + pin + " --admin-pin-file " + admin, kPin},
  };
  for (const auto& [arguments, secret] : cases) {
    SCOPED_TRACE(arguments);
    const auto [succeeded, output] = RunTool(arguments);
    EXPECT_FALSE(succeeded) << output;
    EXPECT_FALSE(output.empty());
    EXPECT_EQ(output.find(secret), std::string::npos) << output;
  }
}

}  // namespace
}  // namespace qlsign::test
