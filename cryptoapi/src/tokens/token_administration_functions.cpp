// QLSignAddTokenProvider, QLSignChangeTokenPin, QLSignUnblockTokenPin, QLSignRemoveTokenProvider,
// QLSignEnumUnreadableTokenProviders and QLSignGetTokenPinTries.
#include <memory>
#include <span>
#include <vector>

#include "cryptoapi/administration.h"
#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "handles/parameter_output.h"
#include "handles/platform_error.h"
#include "providers/provider_registry.h"
#include "tokens/token.h"
#include "tokens/token_sessions.h"

namespace cryptoapi {
namespace {

// Gives the calls below a token they can use without a null check. A null name fails before Find
// could build a string view from it, an unknown name becomes NTE_KEYSET_NOT_DEF, and a damaged
// record leaves as Find's own NTE_KEYSET_ENTRY_BAD.
std::shared_ptr<const Token> RequireToken(LPCWSTR name) {
  Require(name != nullptr, ERROR_INVALID_PARAMETER);
  std::shared_ptr<const Token> token = Token::Find(name);
  Require(token != nullptr, NTE_KEYSET_NOT_DEF);
  return token;
}

}  // namespace
}  // namespace cryptoapi

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API BOOL WINAPI QLSignAddTokenProvider(LPCWSTR szProvider, DWORD dwProvType,
                                                 const char* szPin, const char* szAdminPin) {
  return RunEntryPoint([&] {
    // These checks must come first: the name is dereferenced below, and both PINs become string
    // views, which read up to the terminating zero.
    Require(szProvider != nullptr && szPin != nullptr && szAdminPin != nullptr,
            ERROR_INVALID_PARAMETER);
    Require(IsKnownProviderType(dwProvType), NTE_PROV_TYPE_NOT_DEF);
    // The software provider's names, under any type, and the empty name (the default) are taken.
    Require(*szProvider != u'\0' &&
                FindProvider(szProvider, PROV_RSA_FULL) == ProviderMatch::kUnknown &&
                FindProvider(szProvider, PROV_RSA_AES) == ProviderMatch::kUnknown,
            NTE_EXISTS);
    // PIN lengths and an overlong name are left to Create to refuse; an empty name has already
    // failed above with NTE_EXISTS.
    Token::Create(szProvider, dwProvType, szPin, szAdminPin);
  });
}

CRYPTOAPI_API BOOL WINAPI QLSignChangeTokenPin(LPCWSTR szProvider, const char* szPin,
                                               const char* szNewPin) {
  return RunEntryPoint([&] {
    Require(szPin != nullptr && szNewPin != nullptr, ERROR_INVALID_PARAMETER);
    // The temporary shared pointer keeps the token alive until ChangePin returns. A wrong szPin
    // costs a try, but a three-byte szNewPin is refused first and costs none.
    RequireToken(szProvider)->ChangePin(szPin, szNewPin);
  });
}

CRYPTOAPI_API BOOL WINAPI QLSignUnblockTokenPin(LPCWSTR szProvider, const char* szAdminPin,
                                                const char* szNewPin) {
  return RunEntryPoint([&] {
    Require(szAdminPin != nullptr && szNewPin != nullptr, ERROR_INVALID_PARAMETER);
    // Wrong tries here count against the admin PIN, which stays blocked for good after five in a
    // row.
    RequireToken(szProvider)->UnblockPin(szAdminPin, szNewPin);
  });
}

CRYPTOAPI_API BOOL WINAPI QLSignRemoveTokenProvider(LPCWSTR szProvider) {
  return RunEntryPoint([&] {
    // RequireToken's own null check would come too late, since RemoveIfDamaged takes the name
    // first.
    Require(szProvider != nullptr, ERROR_INVALID_PARAMETER);
    // A damaged record opens no session, so there is none to end.
    if (Token::RemoveIfDamaged(szProvider)) return;
    const std::shared_ptr<const Token> token = RequireToken(szProvider);
    // First, so that no key of the token stays open should the removal fail half way.
    TokenSessions::Instance().End(*token);
    token->Remove();
  });
}

CRYPTOAPI_API BOOL WINAPI QLSignEnumUnreadableTokenProviders(DWORD dwIndex, DWORD* pdwError,
                                                             LPWSTR szProvName,
                                                             DWORD* pcbProvName) {
  return RunEntryPoint([&] {
    Require(pdwError != nullptr && pcbProvName != nullptr, ERROR_INVALID_PARAMETER);
    const std::vector<Token::UnreadableRecord> records = Token::UnreadableRecords();
    // With two unreadable records, indexes 0 and 1 succeed and 2 ends the enumeration. The list is
    // requested anew on each call, so removing a token between calls can shift the later indexes.
    Require(dwIndex < records.size(), ERROR_NO_MORE_ITEMS);
    const Token::UnreadableRecord& record = records[dwIndex];
    *pdwError = record.error;
    // The size is in bytes and includes the terminator that c_str guarantees: a four-letter name
    // takes (4 + 1) * 2 = 10 bytes.
    const auto* name = reinterpret_cast<const BYTE*>(record.name.c_str());
    WriteParameter(std::span(name, (record.name.size() + 1) * sizeof(char16_t)),
                   reinterpret_cast<BYTE*>(szProvName), pcbProvName);
  });
}

CRYPTOAPI_API BOOL WINAPI QLSignGetTokenPinTries(LPCWSTR szProvider, DWORD* pdwPinTriesLeft,
                                                 DWORD* pdwAdminPinTriesLeft) {
  return RunEntryPoint([&] {
    Require(pdwPinTriesLeft != nullptr && pdwAdminPinTriesLeft != nullptr, ERROR_INVALID_PARAMETER);
    // Both outputs are written only after this succeeds, so a failed call leaves them untouched. A
    // count of 0 means that PIN is blocked.
    const Token::PinTries left = RequireToken(szProvider)->TriesLeft();
    *pdwPinTriesLeft = left.pin;
    *pdwAdminPinTriesLeft = left.admin_pin;
  });
}

}  // extern "C"
