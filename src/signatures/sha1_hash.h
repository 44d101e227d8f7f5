// A SHA-1 hash of the data on a provider context, ready to be signed or verified.
#ifndef QLSIGN_SIGNATURES_SHA1_HASH_H
#define QLSIGN_SIGNATURES_SHA1_HASH_H

#include "platform/owners.h"
#include "platform/platform.h"

namespace qlsign::signatures {

// Empty when the provider cannot create the hash or cannot hash the data.
[[nodiscard]] platform::ScopedHCRYPTHASH HashWithSha1(HCRYPTPROV provider, const BYTE* data,
                                                      DWORD dataSize) noexcept;

}  // namespace qlsign::signatures

#endif  // QLSIGN_SIGNATURES_SHA1_HASH_H
