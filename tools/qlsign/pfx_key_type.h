// The kind of private key in a PKCS #12 file, read with OpenSSL, to name it when the platform
// refuses a file whose key its RSA providers cannot hold.
#ifndef QLSIGN_TOOLS_PFX_KEY_TYPE_H
#define QLSIGN_TOOLS_PFX_KEY_TYPE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qlsign::tool {

// OpenSSL's name of the file's private key type ("EC", "DSA", "ED25519", ...), with the curve of
// an EC key ("EC (prime256v1)"); nothing when the file does not open with `password` (UTF-8) or
// holds no key.
[[nodiscard]] std::optional<std::string> PfxKeyType(const std::vector<uint8_t>& pfx,
                                                    const std::string& password);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOLS_PFX_KEY_TYPE_H
