// CSP_ImportEncryptionCart over PFX bytes and a password, into the software provider. Input: the
// password's length in UTF-16 code units (one byte), the password (UTF-16LE), then the PFX.
//
// The provider's containers go to a throw-away platform folder made once per process; whatever an
// import put there is removed after it, so every input starts from the same empty folder. Every
// input runs, whatever iteration counts it names: the platform's own bound keeps each one to a few
// seconds of key derivation at most, and the fuzzer's timeout catches a file that escapes it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "QLSignCsp.h"
#include "fuzz_input.h"
#include "platform/platform.h"

namespace {

std::filesystem::path& PlatformFolder() {
  static std::filesystem::path folder;
  return folder;
}

void EmptyFolder(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::filesystem::remove_all(entry.path());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qlsign-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr ||
      setenv("QLSIGN_PLATFORM_DIR", pattern.c_str(), 1) != 0) {
    std::abort();
  }
  PlatformFolder() = pattern;
  // The folder goes when the process ends normally; a crash leaves it for the report.
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(PlatformFolder(), ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qlsign::fuzz::FuzzInput input(data, size);
  const std::vector<char16_t> password = input.Text16(input.Byte());
  const std::vector<std::uint8_t> pfx = qlsign::fuzz::OwnCopy(input.Rest());
  if (pfx.size() > INT32_MAX) return -1;

  const CSP_CStringW provider = CSP_CStringW_FromText(MS_ENHANCED_PROV_W);
  const std::int32_t result = CSP_ImportEncryptionCart(
      pfx.data(), static_cast<std::int32_t>(pfx.size()), password.data(), provider);
  if (result != 0 && result != 1) __builtin_trap();
  EmptyFolder(PlatformFolder());
  return 0;
}
