/*
 * Finds the key provider info of a certificate by trying sources in a fixed order and stopping at
 * the first that answers: the context's own property, the MY store file, the token certificates
 * and last a search of the providers. The two middle steps compare whole public keys against
 * certificates that carry the property. The provider search is given only the key's SHA-1
 * identifier, and builds a fresh info from the location it gets back.
 */
#include "certificates/certificate_key_location.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "providers/provider_key_search.h"
#include "stores/store_file.h"
#include "pkcs11/token_certificates.h"
#include "stores/certificate_store.h"

namespace cryptoapi {

namespace {

std::span<const BYTE> BitsOf(const CRYPT_BIT_BLOB& blob) noexcept {
  return {blob.pbData, blob.cbData};
}

// The count of unused bits is compared too, because equal bytes with different counts are
// different BIT STRINGs.
bool SamePublicKey(const CERT_PUBLIC_KEY_INFO& a, const CERT_PUBLIC_KEY_INFO& b) noexcept {
  return std::strcmp(a.Algorithm.pszObjId, b.Algorithm.pszObjId) == 0 &&
         a.PublicKey.cUnusedBits == b.PublicKey.cUnusedBits &&
         std::ranges::equal(BitsOf(a.PublicKey), BitsOf(b.PublicKey));
}

// The key provider info of the first certificate of `contents` that has one and the public key
// `key`. Only those certificates are decoded.
std::optional<KeyProviderInfo> FromContents(const StoreContents& contents,
                                            const CERT_PUBLIC_KEY_INFO& key) {
  for (const StoredCertificate& stored : contents.certificates) {
    const auto info = stored.properties.find(CERT_KEY_PROV_INFO_PROP_ID);
    if (info == stored.properties.end()) continue;
    const DecodedCertificate certificate(stored.der);
    if (SamePublicKey(certificate.info().SubjectPublicKeyInfo, key)) {
      return KeyProviderInfo::Decode(info->second);
    }
  }
  return std::nullopt;
}

// The personal store's certificates: the store file's, then those of the tokens present.
std::optional<KeyProviderInfo> FromPersonalStore(const CERT_PUBLIC_KEY_INFO& key) {
  if (auto info = FromContents(*StoreFile(u"MY").Read(), key)) return info;
  // Tokens are asked only when the store file has no match, so for the same key an entry in the
  // file wins.
  return FromContents(TokenCertificates(CertificateStore::kFirstBesideId), key);
}

// Only the fields a location supplies are set; the others, flags among them, keep the defaults of
// KeyProviderInfo.
std::optional<KeyProviderInfo> FromProviders(const KeyIdentifier& wanted) {
  const std::optional<KeyLocation> location = FindKeyInProviders(wanted);
  if (!location) return std::nullopt;
  KeyProviderInfo info;
  info.container = location->container;
  info.provider = location->provider;
  info.provider_type = location->provider_type;
  info.key_spec = location->key_spec;
  return info;
}

}  // namespace

KeyIdentifier PublicKeyIdentifierOf(const DecodedCertificate& certificate) {
  // Reads the key bits and not the subject key identifier extension, whose value the issuer
  // chooses and which need not be a SHA-1 of the key.
  return KeyIdentifierOfEncodedKey(BitsOf(certificate.info().SubjectPublicKeyInfo.PublicKey));
}

KeyProviderInfo LocateCertificateKey(const CertificateContext& context) {
  // A property on the context itself ends the search, whichever container it names; the later
  // steps run only when it is absent.
  if (const std::optional<std::vector<BYTE>> own =
          context.store().Property(context.id(), CERT_KEY_PROV_INFO_PROP_ID)) {
    return KeyProviderInfo::Decode(*own);
  }
  const DecodedCertificate& certificate = *context.certificate();
  if (std::optional<KeyProviderInfo> info =
          FromPersonalStore(certificate.info().SubjectPublicKeyInfo)) {
    return std::move(*info);
  }
  if (std::optional<KeyProviderInfo> info = FromProviders(PublicKeyIdentifierOf(certificate))) {
    return std::move(*info);
  }
  throw PlatformError(CRYPT_E_NO_KEY_PROPERTY);
}

}  // namespace cryptoapi
