/*
 * Finalises the module before releasing it, while its function list is still valid.
 */
#include "pkcs11/pkcs11_module.h"

#include <p11-kit/p11-kit.h>

namespace cryptoapi {

Pkcs11Module::~Pkcs11Module() {
  p11_kit_module_finalize(functions_);
  p11_kit_module_release(functions_);
}

}  // namespace cryptoapi
