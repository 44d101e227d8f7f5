#include "modules/loaded_modules.h"

#include <dlfcn.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "cryptoapi/error_codes.h"
#include "handles/handle_table.h"
#include "handles/platform_error.h"
#include "handles/process_handles.h"

namespace cryptoapi {
namespace {

// The system libraries this platform provides: Windows name (lowercase) and the file in the
// platform's module folder.
struct ProvidedLibrary {
  std::string_view windows_name;
  const char* file_name;
};
constexpr ProvidedLibrary kProvidedLibraries[] = {
    {"cryptdlg.dll", "libQLSignCryptDlg.so"},
};

class LoadedModule : public HandleObject {
 public:
  static constexpr HandleKind kHandleKind = HandleKind::kModule;

  LoadedModule(void* library, std::string path) noexcept
      : library_(library), path_(std::move(path)) {}
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
  ~LoadedModule() override { dlclose(library_); }

  // A symbol defined in this module itself: dlsym also searches the libraries the module uses,
  // which GetProcAddress on the platform does not.
  [[nodiscard]] void* OwnSymbol(const char* name) const noexcept {
    void* const symbol = dlsym(library_, name);
    Dl_info where{};
    if (symbol == nullptr || dladdr(symbol, &where) == 0 || where.dli_fname == nullptr) {
      return nullptr;
    }
    return path_ == where.dli_fname ? symbol : nullptr;
  }

 private:
  void* library_;
  std::string path_;
};

// Windows module names are case-insensitive (ASCII only here) and have ".dll" when no extension
// is given. Paths are no names of provided libraries.
std::optional<std::string> NormalisedName(std::u16string_view library_name) {
  std::string name;
  for (const char16_t unit : library_name) {
    if (unit == 0 || unit > 0x7F || unit == '/' || unit == '\\' || unit == ':') return std::nullopt;
    const char ascii = static_cast<char>(unit);
    name.push_back(ascii >= 'A' && ascii <= 'Z' ? static_cast<char>(ascii - 'A' + 'a') : ascii);
  }
  if (name.find('.') == std::string::npos) name += ".dll";
  return name;
}

const char* ProvidedFileName(std::u16string_view library_name) {
  const std::optional<std::string> name = NormalisedName(library_name);
  if (!name) return nullptr;
  for (const ProvidedLibrary& library : kProvidedLibraries) {
    if (library.windows_name == *name) return library.file_name;
  }
  return nullptr;
}

// The folder of the platform's modules, QLSIGN_MODULE_FOLDER in the folder this library was loaded
// from, with its final '/': a folder of their own, so that no loader or linker search of the
// library folder meets them. None unless the loader knows this library by an absolute path (a
// relative one would name a folder of the working directory).
std::optional<std::string> ModuleFolder() {
  Dl_info where{};
  if (dladdr(reinterpret_cast<void*>(&LoadLibraryW), &where) == 0 || where.dli_fname == nullptr) {
    return std::nullopt;
  }
  const std::string path = where.dli_fname;
  if (path.empty() || path.front() != '/') return std::nullopt;
  return path.substr(0, path.rfind('/') + 1) + QLSIGN_MODULE_FOLDER + '/';
}

HMODULE ToModule(ULONG_PTR handle) noexcept {
  return reinterpret_cast<HMODULE>(handle);
}
ULONG_PTR ToHandle(HMODULE module) noexcept {
  return reinterpret_cast<ULONG_PTR>(module);
}

// Loaded modules by file name, with their references. Loading again hands out the same handle,
// as the platform does.
class ModuleRegistry {
 public:
  HMODULE Load(const char* file_name) {
    const std::lock_guard lock(mutex_);
    if (const auto loaded = loaded_.find(file_name); loaded != loaded_.end()) {
      ++loaded->second.references;
      return ToModule(loaded->second.handle);
    }
    const std::optional<std::string> folder = ModuleFolder();
    Require(folder.has_value(), ERROR_MOD_NOT_FOUND);
    std::string path = *folder + file_name;
    void* const library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    Require(library != nullptr, ERROR_MOD_NOT_FOUND);
    auto module = std::make_shared<LoadedModule>(library, std::move(path));
    const ULONG_PTR handle = AddHandle(std::move(module));
    loaded_.emplace(file_name, Entry{handle, 1});
    return ToModule(handle);
  }

  void Free(HMODULE module) {
    std::shared_ptr<HandleObject> unloaded;  // destroyed, and so unloaded, outside the lock
    {
      const std::lock_guard lock(mutex_);
      auto loaded = loaded_.begin();
      while (loaded != loaded_.end() && loaded->second.handle != ToHandle(module)) ++loaded;
      Require(loaded != loaded_.end(), ERROR_MOD_NOT_FOUND);
      if (--loaded->second.references > 0) return;
      unloaded = ProcessHandles().Remove(loaded->second.handle, HandleKind::kModule);
      loaded_.erase(loaded);
    }
  }

 private:
  struct Entry {
    ULONG_PTR handle;
    std::uint32_t references;
  };
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> loaded_;
};

ModuleRegistry& Registry() {
  // Never destroyed, like the handle table: a module may be in use while the process exits.
  static ModuleRegistry* const registry = new ModuleRegistry();
  return *registry;
}

}  // namespace

HMODULE LoadModule(std::u16string_view library_name) {
  const char* const file_name = ProvidedFileName(library_name);
  Require(file_name != nullptr, ERROR_MOD_NOT_FOUND);
  return Registry().Load(file_name);
}

FARPROC ModuleFunction(HMODULE module, const char* name) {
  const std::shared_ptr<HandleObject> object =
      ProcessHandles().Find(ToHandle(module), HandleKind::kModule);
  Require(object != nullptr, ERROR_MOD_NOT_FOUND);
  // Names only: a value below 0x10000 would be an ordinal, which these modules do not number.
  Require(reinterpret_cast<std::uintptr_t>(name) > 0xFFFF, ERROR_PROC_NOT_FOUND);
  // The modules' functions are platform functions, exported under the platform's prefix.
  const std::string symbol_name = std::string(CRYPTOAPI_SYMBOL_PREFIX) + name;
  void* const symbol = static_cast<const LoadedModule&>(*object).OwnSymbol(symbol_name.c_str());
  Require(symbol != nullptr, ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(symbol);
}

void FreeModule(HMODULE module) {
  Registry().Free(module);
}

}  // namespace cryptoapi
