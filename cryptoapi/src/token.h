// A token-kind provider: a provider that behaves like a smart card's. It has a user PIN, names
// its new containers itself, and keeps every private key sealed to its wrapping key pair, whose
// private half only the PIN opens; so keys are added and certificates read without the PIN, and
// a private key is used only after the PIN was given. Its record and containers live in
// providers/<encoded id>/ of the platform folder.
#ifndef CRYPTOAPI_SRC_TOKEN_H
#define CRYPTOAPI_SRC_TOKEN_H

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cryptoapi/windows_types.h"
#include "key_containers.h"
#include "openssl_owners.h"
#include "secret_bytes.h"
#include "token_record.h"

namespace cryptoapi {

class Token {
 public:
  // The token named `name` (ASCII case does not matter), or null when no token has that name.
  [[nodiscard]] static std::shared_ptr<const Token> Find(std::u16string_view name);

  // Makes the token `name` of `provider_type` with the user PIN `pin`: NTE_EXISTS when a token of
  // that name exists, NTE_BAD_KEYSET_PARAM for a name that cannot be one (empty, or too long).
  static void Create(std::u16string_view name, DWORD provider_type, std::string_view pin);

  // The names of all tokens, in the order containers are enumerated in.
  [[nodiscard]] static std::vector<std::u16string> Names();

  explicit Token(TokenRecord record);

  [[nodiscard]] const std::u16string& name() const noexcept { return record_.name; }
  [[nodiscard]] DWORD provider_type() const noexcept { return record_.provider_type; }
  // Tells this token from an earlier token of the same name.
  [[nodiscard]] std::span<const BYTE> identity() const noexcept { return record_.pin_salt; }

  [[nodiscard]] std::shared_ptr<const KeyContainers> Containers() const;

  // A name that no container of the token has, for a container requested without a name.
  [[nodiscard]] std::u16string NewContainerName() const;

  // `private_blob` sealed to the wrapping key: no PIN needed.
  [[nodiscard]] std::vector<BYTE> SealKey(std::span<const BYTE> private_blob) const;
  // The private blob that SealKey sealed, opened with the wrapping key's private half.
  [[nodiscard]] SecretBytes OpenKey(const EVP_PKEY* wrapping_key,
                                    std::span<const BYTE> sealed) const;

  // The wrapping key's private half for `pin`: SCARD_W_WRONG_CHV when the PIN is wrong.
  [[nodiscard]] PkeyPtr OpenWrappingKey(std::string_view pin) const;

 private:
  TokenRecord record_;
  PkeyPtr wrapping_public_key_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_TOKEN_H
