// A private key on a PKCS #11 token, found by its CKA_ID: signatures are the token's C_Sign.
#ifndef CRYPTOAPI_SRC_PKCS11_PRIVATE_KEY_H
#define CRYPTOAPI_SRC_PKCS11_PRIVATE_KEY_H

#include <memory>
#include <vector>

#include "keys/external_private_key.h"
#include "pkcs11/pkcs11_token.h"

namespace cryptoapi {

class Pkcs11PrivateKey : public ExternalPrivateKey {
 public:
  Pkcs11PrivateKey(std::shared_ptr<const Pkcs11Token> token, std::vector<BYTE> id)
      : token_(std::move(token)), id_(std::move(id)) {}

  void Unlock(PinPrompt prompt) const override { token_->RequireLogin(prompt); }
  [[nodiscard]] std::vector<BYTE> SignDigest(const EVP_MD* algorithm,
                                             std::span<const BYTE> digest) const override;

 private:
  std::shared_ptr<const Pkcs11Token> token_;
  std::vector<BYTE> id_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PKCS11_PRIVATE_KEY_H
