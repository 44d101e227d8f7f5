// CryptEnumProvidersW: the software provider under each of its names, then the file-backed token
// providers, then the present PKCS #11 tokens.
#include <optional>
#include <string>
#include <vector>

#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "handles/parameter_output.h"
#include "handles/platform_error.h"
#include "providers/provider_registry.h"
#include "pkcs11/pkcs11_tokens.h"
#include "tokens/token.h"

namespace cryptoapi {

namespace {

struct ListedProvider {
  std::u16string name;
  DWORD type;
};

// The provider at `index`, or nothing past the end. Tokens are read only when the index is past
// the software provider's names.
std::optional<ListedProvider> ProviderAt(DWORD index) {
  const std::span<const KnownProviderName> software = SoftwareProviderNames();
  if (index < software.size()) return ListedProvider{software[index].name, software[index].type};
  const std::vector<std::u16string> tokens = Token::Names();
  const std::size_t token_index = index - software.size();
  if (token_index >= tokens.size()) {
    const std::vector<NamedPkcs11Token> cards =
        Pkcs11Tokens::Instance().Present(Pkcs11Tokens::Check::kTokenInfo);
    const std::size_t card_index = token_index - tokens.size();
    if (card_index >= cards.size()) return std::nullopt;
    return ListedProvider{cards[card_index].name, kPkcs11ProviderType};
  }
  const std::shared_ptr<const Token> token = Token::Find(tokens[token_index]);
  if (!token) return std::nullopt;
  return ListedProvider{token->name(), token->provider_type()};
}

// The name with its terminating zero; the size is in bytes, as the platform counts it here.
void WriteName(const std::u16string& name, LPWSTR szProvName, DWORD* pcbProvName) {
  const auto* bytes = reinterpret_cast<const BYTE*>(name.c_str());
  WriteParameter(std::span(bytes, (name.size() + 1) * sizeof(char16_t)),
                 reinterpret_cast<BYTE*>(szProvName), pcbProvName);
}

}  // namespace

}  // namespace cryptoapi

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API BOOL WINAPI CryptEnumProvidersW(DWORD dwIndex, DWORD* pdwReserved, DWORD dwFlags,
                                              DWORD* pdwProvType, LPWSTR szProvName,
                                              DWORD* pcbProvName) {
  return RunEntryPoint([&] {
    Require(pdwReserved == nullptr && pdwProvType != nullptr && pcbProvName != nullptr,
            ERROR_INVALID_PARAMETER);
    Require(dwFlags == 0, NTE_BAD_FLAGS);
    const std::optional<ListedProvider> provider = ProviderAt(dwIndex);
    Require(provider.has_value(), ERROR_NO_MORE_ITEMS);
    WriteName(provider->name, szProvName, pcbProvName);
    *pdwProvType = provider->type;
  });
}

}  // extern "C"
