// What a certificate store holds, in the form its file keeps: certificates in the order they were
// added, each with its properties in their portable encodings. Certificates are not decoded here;
// those that contexts showed keep their decodings beside the contents.
#ifndef CRYPTOAPI_SRC_STORE_CONTENTS_H
#define CRYPTOAPI_SRC_STORE_CONTENTS_H

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "certificates/certificate_decoder.h"
#include "certificates/certificate_thumbprint.h"
#include "stores/decoded_certificates.h"

namespace cryptoapi {

// Property id → its portable encoding (for CERT_KEY_PROV_INFO_PROP_ID, KeyProviderInfo's).
using PropertyMap = std::map<DWORD, std::vector<BYTE>>;

struct StoredCertificate {
  std::uint64_t id = 0;  // unique in its store, never reused; ascending in store order
  SharedBytes der;
  // Computed when first asked for where nothing needed it at the addition (a context's own store).
  std::optional<Thumbprint> sha1;
  PropertyMap properties;

  [[nodiscard]] const Thumbprint& Sha1() {
    if (!sha1) sha1 = Sha1Of(der.bytes);
    return *sha1;
  }
};

struct StoreContents {
  std::uint64_t next_id = 1;
  std::vector<StoredCertificate> certificates;  // ascending ids
  // Shared by the copies of these contents, which hold the same bytes for the certificates kept.
  std::shared_ptr<DecodedCertificates> decoded = std::make_shared<DecodedCertificates>();

  // The certificate with `id`, or null.
  [[nodiscard]] StoredCertificate* Find(std::uint64_t id) noexcept;
  [[nodiscard]] const StoredCertificate* Find(std::uint64_t id) const noexcept;
  // The first certificate with this thumbprint, or null.
  [[nodiscard]] StoredCertificate* FindBySha1(const Thumbprint& sha1) noexcept;
  // The first certificate after `id` in store order (0: the first of all), or null.
  [[nodiscard]] const StoredCertificate* After(std::uint64_t id) const noexcept;
  // Appends `der` with `properties` under a new id, which it returns.
  std::uint64_t Append(SharedBytes der, std::optional<Thumbprint> sha1, PropertyMap properties);
  void Remove(std::uint64_t id) noexcept;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_STORE_CONTENTS_H
