// On POSIX hosts, points the platform at a fresh folder for the whole test program and removes it
// afterwards, with no PKCS #11 modules but those a test names. Under Wine the prefix of the test
// run plays that part.
#ifndef QLSIGN_TESTS_COMMON_THROW_AWAY_PLATFORM_FOLDER_H
#define QLSIGN_TESTS_COMMON_THROW_AWAY_PLATFORM_FOLDER_H

#include <gtest/gtest.h>

#ifndef _WIN32
#include <stdlib.h>

#include <filesystem>
#include <string>
#endif

namespace qlsign::test {

class ThrowAwayPlatformFolder : public ::testing::Environment {
 public:
  void SetUp() override {
#ifndef _WIN32
    std::string pattern = (std::filesystem::temp_directory_path() / "qlsign-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    ASSERT_EQ(setenv("QLSIGN_PLATFORM_DIR", folder_.c_str(), 1), 0);
    // No PKCS #11 module of the host's registry takes part, unless a test names its own.
    ASSERT_EQ(setenv("QLSIGN_PKCS11_MODULES", "", 0), 0);
#endif
  }
  void TearDown() override {
#ifndef _WIN32
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
#endif
  }

 private:
#ifndef _WIN32
  std::string folder_;
#endif
};

// Registers the folder for the test program that includes this header.
inline ::testing::Environment* const kThrowAwayPlatformFolder =
    ::testing::AddGlobalTestEnvironment(new ThrowAwayPlatformFolder);

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_COMMON_THROW_AWAY_PLATFORM_FOLDER_H
