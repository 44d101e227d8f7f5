// A DLL loaded from the test program's folder for the life of the object, and typed lookups of
// its exports.
#ifndef QLSIGN_TESTS_FRAME_LOADED_MODULE_H
#define QLSIGN_TESTS_FRAME_LOADED_MODULE_H

#include <windows.h>

#include <string>

namespace qlsign::test {

// The folder of the running program, with its final separator.
inline std::wstring ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

class LoadedModule {
 public:
  // The module of that file name beside the test program (the build puts every module there).
  explicit LoadedModule(const std::wstring& fileName)
      : module_(LoadLibraryW((ProgramFolder() + fileName).c_str())),
        loadError_(module_ == nullptr ? GetLastError() : 0) {}
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
  ~LoadedModule() { Unload(); }

  HMODULE get() const { return module_; }
  DWORD loadError() const { return loadError_; }

  void Unload() {
    if (module_ != nullptr) FreeLibrary(module_);
    module_ = nullptr;
  }

  // The export of that name or ordinal as a function of type Function, or null.
  template <class Function>
  Function Export(LPCSTR nameOrOrdinal) const {
    // GetProcAddress would search the program itself for a null module.
    if (module_ == nullptr) return nullptr;
    // Through void (*)(), the type that converts to every function pointer type without a warning.
    return reinterpret_cast<Function>(
        reinterpret_cast<void (*)()>(GetProcAddress(module_, nameOrOrdinal)));
  }

 private:
  HMODULE module_;
  DWORD loadError_;
};

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_FRAME_LOADED_MODULE_H
