// LoadLibraryW, GetProcAddress and FreeLibrary.
#include <string_view>

#include "cryptoapi/error_codes.h"
#include "cryptoapi/module_services.h"
#include "modules/loaded_modules.h"
#include "handles/platform_error.h"

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) {
  HMODULE module = nullptr;
  RunEntryPoint([&] {
    Require(lpLibFileName != nullptr, ERROR_INVALID_PARAMETER);
    module = LoadModule(std::u16string_view(lpLibFileName));
  });
  return module;
}

CRYPTOAPI_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  FARPROC function = nullptr;
  RunEntryPoint([&] { function = ModuleFunction(hModule, lpProcName); });
  return function;
}

CRYPTOAPI_API BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  return RunEntryPoint([&] { FreeModule(hLibModule); });
}

}  // extern "C"
