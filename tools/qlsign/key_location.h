// Where a certificate's private key is, by its key provider info (CERT_KEY_PROV_INFO_PROP_ID),
// copied out of the property's block so that it outlives the call.
#ifndef QLSIGN_TOOL_KEY_LOCATION_H
#define QLSIGN_TOOL_KEY_LOCATION_H

#include <optional>

#include "platform/platform.h"
#include "utf16.h"

namespace qlsign::tool {

struct KeyLocation {
  std::optional<WideText> container;
  std::optional<WideText> provider;
  DWORD providerType = 0;
  DWORD flags = 0;
  DWORD keySpec = 0;

  // As the platform's calls take them: null for none.
  [[nodiscard]] LPCWSTR containerName() const { return Wide(container); }
  [[nodiscard]] LPCWSTR providerName() const { return Wide(provider); }

 private:
  static LPCWSTR Wide(const std::optional<WideText>& text) {
    return text ? reinterpret_cast<LPCWSTR>(text->c_str()) : nullptr;
  }
};

// Nothing when the certificate has no key provider info; the platform's last error says why.
[[nodiscard]] std::optional<KeyLocation> KeyLocationOf(PCCERT_CONTEXT certificate);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_KEY_LOCATION_H
