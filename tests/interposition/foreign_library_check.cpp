// This program's process holds a foreign library that defines the platform's functions under
// their plain names (foreign_platform_names.c), ahead of our libraries in the dynamic linker's
// lookup order: linked first, or preloaded. The export tests linked into the program then run as
// usual; here the set-up is checked, one store is counted as the command line counts it, and at
// the end no call of the whole program has reached the foreign library.
#include <dlfcn.h>
#include <link.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QLSignCsp.h"
#include "common/personal_store.h"
#include "common/throw_away_platform_folder.h"

namespace {

constexpr char kForeignLibrary[] = "libForeignPlatformNames.so";
constexpr char kLibrary[] = "libQLSignCsp.so.0";
constexpr char kPlatformLibrary[] = "libQLSignCryptoApi.so.0";

using CallCount = long (*)();

// The foreign library's count of the calls it answered; null when it is not in the process.
CallCount ForeignCalls() {
  return reinterpret_cast<CallCount>(dlsym(RTLD_DEFAULT, "ForeignPlatformCalls"));
}

// The file names of the loaded objects in the order the dynamic linker searches them.
std::vector<std::string> LookupOrder() {
  std::vector<std::string> files;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        const std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
        static_cast<std::vector<std::string>*>(data)->push_back(
            std::filesystem::path(path).filename().string());
        return 0;
      },
      &files);
  return files;
}

std::ptrdiff_t Position(const std::vector<std::string>& order, const std::string& file) {
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] == file) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// The file whose definition a call by `name` binds to when nothing else decides.
std::string DefiningFile(const char* name) {
  void* const symbol = dlsym(RTLD_DEFAULT, name);
  Dl_info where{};
  if (symbol == nullptr || dladdr(symbol, &where) == 0 || where.dli_fname == nullptr) return {};
  return std::filesystem::path(where.dli_fname).filename().string();
}

// Fails the program when any of its calls reached the foreign library.
class NoCallReachesTheForeignLibrary : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NE(ForeignCalls(), nullptr) << kForeignLibrary << " is not loaded";
  }
  void TearDown() override {
    const CallCount calls = ForeignCalls();
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls(), 0) << "calls of ours were answered by " << kForeignLibrary;
  }
};

::testing::Environment* const kNoForeignCalls =
    ::testing::AddGlobalTestEnvironment(new NoCallReachesTheForeignLibrary);

TEST(ForeignPlatformNames, TheForeignLibraryIsSearchedBeforeOurs) {
  const std::vector<std::string> order = LookupOrder();
  const std::ptrdiff_t foreign = Position(order, kForeignLibrary);
  ASSERT_GE(foreign, 0) << kForeignLibrary << " is not loaded";
  EXPECT_LT(foreign, Position(order, kLibrary));
  EXPECT_LT(foreign, Position(order, kPlatformLibrary));
  for (const char* name : {"GetLastError", "CertOpenStore", "CertEnumCertificatesInStore",
                           "CryptAcquireContextW", "LoadLibraryW"}) {
    EXPECT_EQ(DefiningFile(name), kForeignLibrary) << name;
  }
}

class ForeignPlatformNamesStore : public qlsign::test::PersonalStoreFixture {};

// A store of one signing certificate, through the platform and through the exports.
TEST_F(ForeignPlatformNamesStore, OneSigningCertificateIsCountedAndListed) {
  Put({"brixholt-sign-anna"});
  ASSERT_EQ(qlsign::test::PersonalStoreInOrder().size(), 1u);
  const std::basic_string<CSP_WCHAR> any = {'*', 0};
  EXPECT_EQ(CSP_GetCertCountForIssuerFromMy(any.c_str()), 1);
  std::vector<CSP_WCHAR> serial(64, 0);
  ASSERT_NE(CSP_SelectFirstCertForIssuer(any.c_str(), serial.data(),
                                         static_cast<int32_t>(serial.size() - 1)),
            nullptr);
  const std::basic_string<CSP_WCHAR> expected = {'0', '0', '8', 'F', '3', 'A', '5', 'C', '7',
                                                 'E', '9', '1', 'B', '2', 'D', '4', 'F', '6'};
  EXPECT_EQ(std::basic_string<CSP_WCHAR>(serial.data()), expected);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(ForeignCalls(), nullptr);
  EXPECT_EQ(ForeignCalls()(), 0);
}

}  // namespace
