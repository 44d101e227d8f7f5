#include "library_file.h"

#include "QLSignCsp.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>

#include "utf16.h"
#else
#include <dlfcn.h>
#endif

namespace qlsign::tool {

#ifdef _WIN32
std::string LibraryFileName() {
  const HMODULE module = GetModuleHandleW(L"QLSignCsp.dll");
  if (module == nullptr) return "(unknown)";
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return "(unknown)";
    if (length < path.size()) {
      return ToUtf8({reinterpret_cast<const CSP_WCHAR*>(path.data()), length});
    }
    path.resize(2 * path.size());  // cut short: the path is longer than the buffer
  }
}
#else
std::string LibraryFileName() {
  Dl_info info{};
  // Any export names the module it lives in.
  if (dladdr(reinterpret_cast<void*>(&CSP_GenKey), &info) == 0 || info.dli_fname == nullptr) {
    return "(unknown)";
  }
  return info.dli_fname;
}
#endif

}  // namespace qlsign::tool
