// The shared modules that stand in for the platform's system libraries. Each is found by its
// Windows name in a fixed table and loaded from the platform's module folder beside this library
// only, never through a search path or the working directory. A module stays loaded while
// references to it remain.
#ifndef CRYPTOAPI_SRC_LOADED_MODULES_H
#define CRYPTOAPI_SRC_LOADED_MODULES_H

#include <string_view>

#include "cryptoapi/module_services.h"

namespace cryptoapi {

// The handle of the module that stands in for `library_name`, with one more reference.
// PlatformError ERROR_MOD_NOT_FOUND when no module has that name or it cannot be loaded.
[[nodiscard]] HMODULE LoadModule(std::u16string_view library_name);

// The module's own function `name`; ERROR_PROC_NOT_FOUND when it has none, ERROR_MOD_NOT_FOUND
// for a handle that is no loaded module.
[[nodiscard]] FARPROC ModuleFunction(HMODULE module, const char* name);

// Gives up one reference of a loaded module; the last one unloads it.
void FreeModule(HMODULE module);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_LOADED_MODULES_H
