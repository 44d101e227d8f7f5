// The present, initialised tokens of the process's PKCS #11 modules, each a provider of type
// PROV_RSA_FULL named by its label (trailing blanks trimmed); tokens that share a label are named
// "LABEL (SERIAL)". The slots are asked again on every look-up, so a token inserted later is seen
// and a removed one is gone; a token that stays present keeps its session.
#ifndef CRYPTOAPI_SRC_PKCS11_TOKENS_H
#define CRYPTOAPI_SRC_PKCS11_TOKENS_H

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "cryptoapi/provider_services.h"
#include "pkcs11/pkcs11_token.h"

namespace cryptoapi {

// The one type a PKCS #11 token serves, as a card's provider does.
inline constexpr DWORD kPkcs11ProviderType = PROV_RSA_FULL;

struct NamedPkcs11Token {
  std::u16string name;
  std::shared_ptr<const Pkcs11Token> token;
};

class Pkcs11Tokens {
 public:
  Pkcs11Tokens();
  Pkcs11Tokens(const Pkcs11Tokens&) = delete;
  Pkcs11Tokens& operator=(const Pkcs11Tokens&) = delete;

  // The process's tokens; the modules are loaded on the first call.
  static Pkcs11Tokens& Instance();

  // The tokens present now, in the order of the modules and their slots.
  [[nodiscard]] std::vector<NamedPkcs11Token> Present();
  // The present token named `name` (ASCII case does not matter), or null.
  [[nodiscard]] std::shared_ptr<const Pkcs11Token> Find(std::u16string_view name);

 private:
  using TokenKey = std::tuple<const Pkcs11Module*, CK_SLOT_ID, std::string, std::string>;

  std::mutex mutex_;
  std::map<TokenKey, std::shared_ptr<const Pkcs11Token>> kept_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PKCS11_TOKENS_H
