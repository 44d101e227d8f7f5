/*
 * Builds the process's module set once, from the environment variable when it is set, even if
 * empty, and from p11-kit's registry otherwise. Both routes hand each module they load to
 * Initialise, which files it under `loaded` with an owner or under `failed` with its error. A path
 * that cannot be loaded goes straight to `failed`.
 */
#include "pkcs11/pkcs11_modules.h"

#include <cstdlib>
#include <string_view>

#include <p11-kit/p11-kit.h>

namespace cryptoapi {

namespace {

// p11-kit's strings are the caller's to free.
std::string TakeText(char* text) {
  std::string taken = text != nullptr ? text : "";
  std::free(text);
  return taken;
}

void Initialise(CK_FUNCTION_LIST* functions, std::string path, Pkcs11ModuleSet& set) {
  const CK_RV initialised = p11_kit_module_initialize(functions);
  if (initialised != CKR_OK) {
    // No Pkcs11Module owns it yet, so it is released here, and not finalised since it never
    // initialised.
    p11_kit_module_release(functions);
    set.failed.push_back({std::move(path), initialised});
    return;
  }
  set.loaded.push_back(std::make_shared<const Pkcs11Module>(functions, std::move(path)));
}

void LoadNamed(std::string_view paths, Pkcs11ModuleSet& set) {
  while (!paths.empty()) {
    const std::size_t colon = paths.find(':');
    const std::string path(paths.substr(0, colon));
    // Without a colon this was the last path. Empty parts are skipped: "a::b" gives a and b.
    paths = colon == std::string_view::npos ? std::string_view() : paths.substr(colon + 1);
    if (path.empty()) continue;
    CK_FUNCTION_LIST* functions = p11_kit_module_load(path.c_str(), 0);
    if (functions == nullptr) {
      set.failed.push_back({path, CKR_GENERAL_ERROR});
      continue;
    }
    Initialise(functions, path, set);
  }
}

void LoadRegistered(Pkcs11ModuleSet& set) {
  CK_FUNCTION_LIST** modules = p11_kit_modules_load(nullptr, 0);
  if (modules == nullptr) return;
  for (CK_FUNCTION_LIST** module = modules; *module != nullptr; ++module) {
    std::string path = TakeText(p11_kit_module_get_filename(*module));
    Initialise(*module, std::move(path), set);
  }
  // The modules are owned one by one now; only the array is left.
  std::free(modules);
}

Pkcs11ModuleSet LoadModules() {
  Pkcs11ModuleSet set;
  if (const char* named = std::getenv(kPkcs11ModulesVariable); named != nullptr) {
    LoadNamed(named, set);
  } else {
    LoadRegistered(set);
  }
  return set;
}

}  // namespace

const Pkcs11ModuleSet& Pkcs11Modules() {
  // Concurrent first callers wait for the one load.
  static const Pkcs11ModuleSet modules = LoadModules();
  return modules;
}

}  // namespace cryptoapi
