// What a provider handle stands for: a context of the software provider of one provider type.
// Small on purpose: the cryptographic state it uses is the process's shared library context.
#ifndef CRYPTOAPI_SRC_PROVIDER_CONTEXT_H
#define CRYPTOAPI_SRC_PROVIDER_CONTEXT_H

#include "cryptoapi/windows_types.h"
#include "handle_table.h"

namespace cryptoapi {

class ProviderContext : public HandleObject {
 public:
  static constexpr HandleKind kHandleKind = HandleKind::kProvider;

  ProviderContext(DWORD provider_type, bool silent) noexcept
      : provider_type_(provider_type), silent_(silent) {}

  [[nodiscard]] DWORD provider_type() const noexcept { return provider_type_; }
  // Whether the caller asked that the provider never prompts.
  [[nodiscard]] bool silent() const noexcept { return silent_; }
  // The PROV_RSA_FULL providers serve DES but not AES; PROV_RSA_AES serves both.
  [[nodiscard]] bool ServesAes() const noexcept;

 private:
  DWORD provider_type_;
  bool silent_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PROVIDER_CONTEXT_H
