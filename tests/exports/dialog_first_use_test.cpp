// The selection dialog's first-use state in a process whose platform library has no dialog
// module in its module folder: the test runs with copies of the libraries in a folder of their
// own.
#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QLSignCsp.h"
#include "common/throw_away_platform_folder.h"
#include "exports/child_process.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

// The folder the platform library of this process was loaded from.
fs::path PlatformLibraryFolder() {
  Dl_info where{};
  if (dladdr(reinterpret_cast<void*>(&LoadLibraryW), &where) == 0) return {};
  return fs::path(where.dli_fname).parent_path();
}

// True when the export gave its empty text and left serialOut alone.
bool NothingChosen() {
  CSP_WCHAR serialOut[128];
  std::fill(std::begin(serialOut), std::end(serialOut), CSP_WCHAR{0x2A2A});
  const CSP_WCHAR* result = CSP_SelectCertForIssuerDialog(nullptr, nullptr, serialOut, 128);
  return result != nullptr && result != serialOut && result[0] == 0 &&
         std::all_of(std::begin(serialOut), std::end(serialOut),
                     [](CSP_WCHAR c) { return c == 0x2A2A; });
}

// Removes the module placed during the test and its folder, whatever happens.
struct PlacedModule {
  fs::path path;
  ~PlacedModule() {
    std::error_code ignored;
    fs::remove(path, ignored);
    fs::remove(path.parent_path(), ignored);
  }
};

TEST(DialogFirstUseTest, AfterAFailedLoadNoLaterCallLoadsTheLibrary) {
  const fs::path folder = PlatformLibraryFolder();
  ASSERT_EQ(folder, fs::path(QLSIGN_LIBRARY_COPIES)) << "run with LD_LIBRARY_PATH naming it";
  // Where the platform loads it from: the module folder of the build, beside the copies too.
  const fs::path module(QLSIGN_DIALOG_MODULE);
  const PlacedModule placed{folder / module.parent_path().filename() / module.filename()};
  ASSERT_FALSE(fs::exists(placed.path));

  // In a child without a terminal, so that a dialog shown against the rules cannot wait.
  const auto outcome = qlsign::test::RunWithoutTerminal([&] {
    std::ostringstream report;
    report << NothingChosen() << ' ';
    // The module is there now; a second load attempt would find it.
    std::error_code copyError;
    fs::create_directory(placed.path.parent_path(), copyError);
    if (!copyError) fs::copy_file(module, placed.path, copyError);
    report << !copyError << ' ' << NothingChosen() << ' ';
    report << (dlopen(placed.path.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr) << ' ';
    static constexpr WCHAR kLibrary[] = u"cryptdlg.dll";
    report << (LoadLibraryW(kLibrary) != nullptr);
    return report.str();
  });
  ASSERT_TRUE(outcome.exitedNormally);
  std::istringstream report(outcome.report);
  bool first = false, copied = false, second = false, loadedByTheCall = true, loadsNow = false;
  report >> first >> copied >> second >> loadedByTheCall >> loadsNow;
  EXPECT_TRUE(first) << "no dialog library: the empty text";
  ASSERT_TRUE(copied);
  EXPECT_TRUE(second) << "the second call shows no dialog either";
  EXPECT_FALSE(loadedByTheCall) << "the second call tried to load the library again";
  EXPECT_TRUE(loadsNow) << "the placed module loads, so an attempt would have succeeded";
}

}  // namespace
