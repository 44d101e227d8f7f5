// A certificate's thumbprint: the SHA-1 of its DER, by which stores tell certificates apart and
// which CERT_SHA1_HASH_PROP_ID gives.
#ifndef CRYPTOAPI_SRC_CERTIFICATE_THUMBPRINT_H
#define CRYPTOAPI_SRC_CERTIFICATE_THUMBPRINT_H

#include <array>
#include <span>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

constexpr std::size_t kSha1Size = 20;
using Thumbprint = std::array<BYTE, kSha1Size>;

[[nodiscard]] Thumbprint Sha1Of(std::span<const BYTE> bytes);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_CERTIFICATE_THUMBPRINT_H
