// The platform's selection dialog as the library reaches it: the library and its function by the
// names the binding gives, and, on Windows, the export with the dialog cancelled.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <atomic>
#include <thread>
#endif

#include "QLSignCsp.h"
#include "common/personal_store.h"
#include "common/throw_away_platform_folder.h"
#include "common/wine_detection.h"
#include "platform/certificate_selection.h"
#include "platform/owners.h"

namespace {

using qlsign::platform::ScopedHMODULE;

TEST(DialogPlatformTest, TheDialogLibraryHasTheSelectionFunction) {
  const ScopedHMODULE library(LoadLibraryW(qlsign::platform::kCertificateDialogLibrary));
  ASSERT_TRUE(library) << "error " << GetLastError();
  EXPECT_NE(GetProcAddress(library.get(), qlsign::platform::kSelectCertificateFunction), nullptr);
}

#ifdef _WIN32
// Presses Cancel on every dialog box that one thread shows, as a user would, until destroyed.
class DialogCanceller {
 public:
  explicit DialogCanceller(DWORD threadId)
      : thread_([this, threadId] {
          while (!stop_) {
            EnumThreadWindows(threadId, &CancelIfDialog, 0);
            Sleep(100);
          }
        }) {}
  DialogCanceller(const DialogCanceller&) = delete;
  DialogCanceller& operator=(const DialogCanceller&) = delete;
  ~DialogCanceller() {
    stop_ = true;
    thread_.join();
  }

 private:
  static BOOL CALLBACK CancelIfDialog(HWND window, LPARAM /*unused*/) {
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (std::wstring(className) == L"#32770") PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class DialogExportTest : public qlsign::test::PersonalStoreFixture {};

TEST_F(DialogExportTest, ACancelledDialogGivesTheEmptyTextAndLeavesSerialOutAlone) {
  QLSIGN_SKIP_UNDER_WINE("Wine's CertSelectCertificateW is a stub that raises 0x80000100");
  Put({"brixholt-sign-anna"});
  constexpr CSP_WCHAR kSentinel = 0x2A2A;
  std::vector<CSP_WCHAR> serialOut(128, kSentinel);
  const CSP_WCHAR* result = nullptr;
  {
    const DialogCanceller canceller(GetCurrentThreadId());
    result = CSP_SelectCertForIssuerDialog(nullptr, nullptr, serialOut.data(), 128);
  }
  ASSERT_NE(result, nullptr);
  EXPECT_NE(result, serialOut.data());
  EXPECT_EQ(result[0], 0);
  EXPECT_EQ(serialOut, std::vector<CSP_WCHAR>(128, kSentinel));
}
#endif

}  // namespace
