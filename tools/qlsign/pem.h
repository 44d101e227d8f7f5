// Certificates as files hold them: DER, or PEM with one or more "CERTIFICATE" blocks.
#ifndef QLSIGN_TOOL_PEM_H
#define QLSIGN_TOOL_PEM_H

#include <cstdint>
#include <optional>
#include <vector>

namespace qlsign::tool {

using Bytes = std::vector<uint8_t>;

// The DER certificates in a file's bytes; none when a PEM block is damaged.
[[nodiscard]] std::optional<std::vector<Bytes>> CertificatesIn(const Bytes& file);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_PEM_H
