// CERT_KEY_PROV_INFO_PROP_ID: where a certificate's private key lives. Kept field by field in a
// portable encoding (stores hold it in files; pointers mean nothing there), and handed to callers
// as the platform does: one flat block, the CRYPT_KEY_PROV_INFO followed by the parameter table,
// the names and the parameter bytes it points into.
#ifndef CRYPTOAPI_SRC_KEY_PROVIDER_INFO_H
#define CRYPTOAPI_SRC_KEY_PROVIDER_INFO_H

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cryptoapi/certificate_services.h"

namespace cryptoapi {

struct KeyProviderInfo {
  struct Parameter {
    DWORD id = 0;
    DWORD flags = 0;
    std::vector<BYTE> data;
  };
  std::optional<std::u16string> container;  // null names stay null
  std::optional<std::u16string> provider;
  DWORD provider_type = 0;
  DWORD flags = 0;
  DWORD key_spec = 0;
  std::vector<Parameter> parameters;

  // From the caller's structure; ERROR_INVALID_PARAMETER for a table pointer that is missing.
  [[nodiscard]] static KeyProviderInfo From(const CRYPT_KEY_PROV_INFO& info);
  // ERROR_INVALID_DATA when `encoded` is not a whole encoding.
  [[nodiscard]] static KeyProviderInfo Decode(std::span<const BYTE> encoded);
  [[nodiscard]] std::vector<BYTE> Encode() const;

  // The size of the flat block, and the block written into `out` (which has that many bytes).
  [[nodiscard]] DWORD FlatSize() const;
  void WriteFlat(BYTE* out) const;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_KEY_PROVIDER_INFO_H
