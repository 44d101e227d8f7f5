#include "discovery/dialog_library.h"

#include <atomic>
#include <mutex>

namespace qlsign::discovery {
namespace {

// Constant-initialised and trivially destroyed: nothing runs at load, and the module is not
// released at unload (a library must not free libraries while it is being unloaded itself).
struct FirstUseState {
  std::once_flag loadTried;
  HMODULE library = nullptr;
  std::atomic<platform::CertSelectCertificateWFunction> selectCertificate{nullptr};
};
constinit FirstUseState firstUse;

}  // namespace

HMODULE DialogLibrary() noexcept {
  std::call_once(firstUse.loadTried,
                 [] { firstUse.library = LoadLibraryW(platform::kCertificateDialogLibrary); });
  return firstUse.library;
}

platform::CertSelectCertificateWFunction SelectCertificateFunction(HMODULE library) noexcept {
  if (const auto found = firstUse.selectCertificate.load(std::memory_order_acquire)) return found;
  const FARPROC address = GetProcAddress(library, platform::kSelectCertificateFunction);
  if (address == nullptr) return nullptr;
  // Through void (*)(), which converts to any function pointer type without a warning.
  const auto function = reinterpret_cast<platform::CertSelectCertificateWFunction>(
      reinterpret_cast<void (*)()>(address));
  firstUse.selectCertificate.store(function, std::memory_order_release);
  return function;
}

}  // namespace qlsign::discovery
