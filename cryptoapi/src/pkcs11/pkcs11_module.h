// One loaded PKCS #11 module, through p11-kit, which lets several users of a module in one
// process share its initialisation. Finalised and released when its owner goes.
#ifndef CRYPTOAPI_SRC_PKCS11_MODULE_H
#define CRYPTOAPI_SRC_PKCS11_MODULE_H

#include <string>

#include <p11-kit/pkcs11.h>

namespace cryptoapi {

class Pkcs11Module {
 public:
  // Takes over `functions`, a module that p11-kit loaded and initialised.
  Pkcs11Module(CK_FUNCTION_LIST* functions, std::string path) noexcept
      : functions_(functions), path_(std::move(path)) {}
  Pkcs11Module(const Pkcs11Module&) = delete;
  Pkcs11Module& operator=(const Pkcs11Module&) = delete;
  ~Pkcs11Module();

  [[nodiscard]] CK_FUNCTION_LIST& functions() const noexcept { return *functions_; }
  // The module's file, as it was named or registered.
  [[nodiscard]] const std::string& path() const noexcept { return path_; }

 private:
  CK_FUNCTION_LIST* functions_;
  std::string path_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PKCS11_MODULE_H
