// BER as other programs write it (NSS, streaming OpenSSL: indefinite lengths, an OCTET STRING
// cut into a constructed string of chunks) turned into the DER form that der_reader.h reads.
// Elements are re-encoded with definite lengths, constructed OCTET STRINGs become one primitive
// string of their chunks' contents, and everything else is copied as it lies (element order and
// primitive contents are kept, so signed DER inside, like certificates, keeps its bytes).
#ifndef CRYPTOAPI_SRC_DER_FROM_BER_H
#define CRYPTOAPI_SRC_DER_FROM_BER_H

#include <optional>
#include <span>
#include <vector>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

// The DER form of the BER element that `bytes` begins with (bytes after it are not part of it).
// Nothing when the element is no well-formed BER, nests deeper than any message or key file
// does, or is in that form already: the caller's DER reading then reports what it finds.
[[nodiscard]] std::optional<std::vector<BYTE>> DerFromBer(std::span<const BYTE> bytes);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_DER_FROM_BER_H
