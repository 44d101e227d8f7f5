// The PKCS #11 modules of the process: those that p11-kit has registered, or exactly those that
// QLSIGN_PKCS11_MODULES names (module paths separated by colons; empty means none). They are
// loaded on first use, once per process, never when the library is loaded. A module that fails to
// load or initialise is left out, and kept as a failure with its error, so that the others still
// serve and the user can be told.
#ifndef CRYPTOAPI_SRC_PKCS11_MODULES_H
#define CRYPTOAPI_SRC_PKCS11_MODULES_H

#include <memory>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "pkcs11/pkcs11_module.h"

namespace cryptoapi {

inline constexpr char kPkcs11ModulesVariable[] = "QLSIGN_PKCS11_MODULES";

struct Pkcs11ModuleFailure {
  std::string path;
  CK_RV error;  // CKR_GENERAL_ERROR when the module could not be loaded at all
};

struct Pkcs11ModuleSet {
  std::vector<std::shared_ptr<const Pkcs11Module>> loaded;
  std::vector<Pkcs11ModuleFailure> failed;
};

// The process's modules, loaded on the first call.
[[nodiscard]] const Pkcs11ModuleSet& Pkcs11Modules();

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PKCS11_MODULES_H
