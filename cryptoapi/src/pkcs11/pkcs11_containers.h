// The key containers of a PKCS #11 token: one container per RSA private key, named as
// Pkcs11Token::Keys names them, holding that key under its key spec with the certificate object
// of the same CKA_ID. A card has no empty containers: a new one is only a name until a key is
// written into it, and writing a key pair, or a certificate, writes token objects. The private
// key never leaves the token.
#ifndef CRYPTOAPI_SRC_PKCS11_CONTAINERS_H
#define CRYPTOAPI_SRC_PKCS11_CONTAINERS_H

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "containers/key_containers.h"
#include "pkcs11/pkcs11_token.h"
#include "tokens/pin_prompt.h"

namespace cryptoapi {

class Pkcs11Containers : public KeyContainers {
 public:
  // `prompt` says whether writing and removing, which need the user PIN, may ask for it.
  Pkcs11Containers(std::shared_ptr<const Pkcs11Token> token, PinPrompt prompt) noexcept
      : token_(std::move(token)), prompt_(prompt) {}

  void Create(std::u16string_view name) const override;
  [[nodiscard]] ContainerContents Read(std::u16string_view name) const override;
  void RequireExisting(std::u16string_view name) const override;
  void Update(std::u16string_view name,
              const std::function<void(ContainerContents&)>& change) const override;
  void Remove(std::u16string_view name) const override;
  [[nodiscard]] std::vector<std::u16string> Names() const override;

 private:
  [[nodiscard]] std::optional<Pkcs11KeyObject> Find(std::u16string_view name) const;
  [[nodiscard]] bool IsNew(std::u16string_view name) const;
  // Writes what `change` added or changed in `contents` (as `before` was) to the token.
  void Write(std::u16string_view name, const ContainerContents& before,
             const ContainerContents& after) const;

  std::shared_ptr<const Pkcs11Token> token_;
  PinPrompt prompt_;
  mutable std::mutex mutex_;
  mutable std::set<std::u16string, std::less<>> new_names_;  // made, no key written yet
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PKCS11_CONTAINERS_H
