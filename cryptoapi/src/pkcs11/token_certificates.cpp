/*
 * Goes through the present tokens key by key, looks up the certificate with each key's id, and
 * appends it with an encoded property that leads back to that token and container.
 */
#include "pkcs11/token_certificates.h"

#include "certificates/key_provider_info.h"
#include "handles/platform_error.h"
#include "pkcs11/pkcs11_tokens.h"

namespace cryptoapi {

namespace {

std::vector<BYTE> KeyProviderInfoOf(const NamedPkcs11Token& token, const Pkcs11KeyObject& key) {
  KeyProviderInfo info;
  info.container = key.container;
  info.provider = token.name;
  info.provider_type = kPkcs11ProviderType;
  info.key_spec = key.spec;
  return info.Encode();
}

void AddCertificatesOf(const NamedPkcs11Token& token, StoreContents& contents) {
  for (const Pkcs11KeyObject& key : token.token->Keys()) {
    std::optional<std::vector<BYTE>> certificate = token.token->CertificateWithId(key.id);
    // The walk goes by key, so a key with no matching certificate adds nothing.
    if (!certificate) continue;
    contents.Append(SharedBytes::Copy(*certificate), std::nullopt,
                    PropertyMap{{CERT_KEY_PROV_INFO_PROP_ID, KeyProviderInfoOf(token, key)}});
  }
}

}  // namespace

StoreContents TokenCertificates(std::uint64_t first_id) {
  StoreContents contents;
  contents.next_id = first_id;
  for (const NamedPkcs11Token& token : Pkcs11Tokens::Instance().Present()) {
    // Caught per token, inside the loop: certificates appended before the failure stay, and the
    // next token is still read.
    try {
      AddCertificatesOf(token, contents);
    } catch (const PlatformError&) {
      // Pulled out while it was read, say: the store opens with the other tokens.
    }
  }
  return contents;
}

}  // namespace cryptoapi
