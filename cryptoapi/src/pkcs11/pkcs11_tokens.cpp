#include "pkcs11/pkcs11_tokens.h"

#include <set>

#include "pkcs11/pkcs11_modules.h"
#include "text/utf_text.h"

namespace cryptoapi {

namespace {

// PKCS #11 pads its fixed-size text fields with blanks.
std::string Trimmed(const CK_UTF8CHAR* field, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(field), size);
  const std::size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

std::vector<CK_SLOT_ID> SlotsWithTokens(CK_FUNCTION_LIST& functions) {
  CK_ULONG count = 0;
  if (functions.C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK) return {};
  std::vector<CK_SLOT_ID> slots(count);
  if (functions.C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK) return {};
  slots.resize(count);
  return slots;
}

constexpr char16_t AsciiLower(char16_t c) noexcept {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameName(std::u16string_view a, std::u16string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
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

std::vector<NamedPkcs11Token> Pkcs11Tokens::Present() {
  const std::lock_guard lock(mutex_);
  std::map<TokenKey, std::shared_ptr<const Pkcs11Token>> present;
  std::vector<NamedPkcs11Token> named;
  for (const std::shared_ptr<const Pkcs11Module>& module : Pkcs11Modules().loaded) {
    for (const CK_SLOT_ID slot : SlotsWithTokens(module->functions())) {
      CK_TOKEN_INFO info{};
      if (module->functions().C_GetTokenInfo(slot, &info) != CKR_OK) continue;
      if ((info.flags & CKF_TOKEN_INITIALIZED) == 0) continue;
      TokenKey key{module.get(), slot, Trimmed(info.label, sizeof(info.label)),
                   Trimmed(info.serialNumber, sizeof(info.serialNumber))};
      std::shared_ptr<const Pkcs11Token>& token = present[key];
      if (const auto kept = kept_.find(key); kept != kept_.end()) {
        token = kept->second;
      } else {
        token =
            std::make_shared<const Pkcs11Token>(module, slot, std::get<2>(key), std::get<3>(key));
      }
      named.push_back({Wide(token->label()), token});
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

std::shared_ptr<const Pkcs11Token> Pkcs11Tokens::Find(std::u16string_view name) {
  for (NamedPkcs11Token& token : Present()) {
    if (SameName(token.name, name)) return std::move(token.token);
  }
  return nullptr;
}

}  // namespace cryptoapi
