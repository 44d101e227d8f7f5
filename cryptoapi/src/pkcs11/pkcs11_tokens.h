// The present, initialised tokens of the process's PKCS #11 modules, each a provider of type
// PROV_RSA_FULL named by its label (trailing blanks trimmed); tokens that share a label are named
// "LABEL (SERIAL)". The slots are asked again on every look-up, so a token inserted later is seen.
// A token already known is asked only whether its kept session still answers, since reading a
// token's info is what costs a module most (SoftHSM2 reads its files for it); opening a token's
// provider reads that token's info, so a removed token is gone at the latest there, unless the
// platform opens it itself to sign at once. A token that stays present keeps its session.
#ifndef CRYPTOAPI_SRC_PKCS11_TOKENS_H
#define CRYPTOAPI_SRC_PKCS11_TOKENS_H

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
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

  // How a token seen before is found still present.
  enum class Check {
    kSession,    // its kept session answers: for the personal store's view
    kTokenInfo,  // its slot's token info names it: for listing the providers
  };

  // The tokens present now, in the order of the modules and their slots.
  [[nodiscard]] std::vector<NamedPkcs11Token> Present(Check check = Check::kSession);
  // The present token named `name` (ASCII case does not matter), or null. With kTokenInfo its
  // token info is read, so a token taken out since the last look-up is not found even where its
  // session still answers; with kSession a kept session that answers is enough.
  [[nodiscard]] std::shared_ptr<const Pkcs11Token> Find(std::u16string_view name,
                                                        Check check = Check::kTokenInfo);

 private:
  using SlotKey = std::pair<const Pkcs11Module*, CK_SLOT_ID>;

  // The token in `slot` of `module`, or null when it has none that is initialised.
  [[nodiscard]] std::shared_ptr<const Pkcs11Token> TokenIn(
      const std::shared_ptr<const Pkcs11Module>& module, CK_SLOT_ID slot, Check check) const;

  std::mutex mutex_;
  std::map<SlotKey, std::shared_ptr<const Pkcs11Token>> kept_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PKCS11_TOKENS_H
