#include "pkcs11/pkcs11_tokens.h"

#include <set>

#include "pkcs11/pkcs11_modules.h"
#include "pkcs11/pkcs11_text_field.h"
#include "providers/provider_registry.h"
#include "text/utf_text.h"

namespace cryptoapi {

namespace {

std::vector<CK_SLOT_ID> SlotsWithTokens(CK_FUNCTION_LIST& functions) {
  CK_ULONG count = 0;
  if (functions.C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK) return {};
  std::vector<CK_SLOT_ID> slots(count);
  if (functions.C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK) return {};
  slots.resize(count);
  return slots;
}

std::u16string Wide(const std::string& text) {
  bool replaced = false;
  return Utf16FromUtf8(text, replaced);
}

}  // namespace

Pkcs11Tokens::Pkcs11Tokens() {
  // The modules are made first, so they are finalised after the sessions kept here are closed.
  (void)Pkcs11Modules();
}

Pkcs11Tokens& Pkcs11Tokens::Instance() {
  static Pkcs11Tokens tokens;
  return tokens;
}

std::shared_ptr<const Pkcs11Token> Pkcs11Tokens::TokenIn(
    const std::shared_ptr<const Pkcs11Module>& module, CK_SLOT_ID slot, Check check) const {
  if (const auto kept = kept_.find({module.get(), slot}); kept != kept_.end()) {
    const Pkcs11Token& token = *kept->second;
    const bool present = check == Check::kSession && token.SessionAnswers();
    if (present || token.StillInserted()) return kept->second;
  }
  CK_TOKEN_INFO info{};
  if (module->functions().C_GetTokenInfo(slot, &info) != CKR_OK) return nullptr;
  if ((info.flags & CKF_TOKEN_INITIALIZED) == 0) return nullptr;
  // Another token in the slot, or the first look at it: a session of its own.
  return std::make_shared<const Pkcs11Token>(
      module, slot, TrimmedField(info.label, sizeof(info.label)),
      TrimmedField(info.serialNumber, sizeof(info.serialNumber)));
}

std::vector<NamedPkcs11Token> Pkcs11Tokens::Present(Check check) {
  const std::lock_guard lock(mutex_);
  std::map<SlotKey, std::shared_ptr<const Pkcs11Token>> present;
  std::vector<NamedPkcs11Token> named;
  for (const std::shared_ptr<const Pkcs11Module>& module : Pkcs11Modules().loaded) {
    for (const CK_SLOT_ID slot : SlotsWithTokens(module->functions())) {
      std::shared_ptr<const Pkcs11Token> token = TokenIn(module, slot, check);
      if (!token) continue;
      named.push_back({Wide(token->label()), token});
      present.emplace(SlotKey{module.get(), slot}, std::move(token));
    }
  }
  // A token that went away takes its session with it.
  kept_ = std::move(present);
  std::multiset<std::u16string> labels;
  for (const NamedPkcs11Token& token : named) labels.insert(token.name);
  for (NamedPkcs11Token& token : named) {
    if (labels.count(token.name) > 1) {
      token.name += u" (" + Wide(token.token->serial()) + u")";
    }
  }
  return named;
}

std::shared_ptr<const Pkcs11Token> Pkcs11Tokens::Find(std::u16string_view name, Check check) {
  // Present() has found each token's session answering, or else read its token info.
  for (NamedPkcs11Token& token : Present()) {
    if (!SameProviderName(token.name, name)) continue;
    if (check == Check::kSession || token.token->StillInserted()) return std::move(token.token);
    // Taken out, though its session still answers: the next look-up asks its slot afresh.
    const std::lock_guard lock(mutex_);
    std::erase_if(kept_, [&](const auto& kept) { return kept.second == token.token; });
    return nullptr;
  }
  return nullptr;
}

}  // namespace cryptoapi
