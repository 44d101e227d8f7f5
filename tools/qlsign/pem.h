// Certificates and signed messages as files hold them: DER, or PEM ("-----BEGIN CERTIFICATE-----",
// "-----BEGIN PKCS7-----").
#ifndef QLSIGN_TOOL_PEM_H
#define QLSIGN_TOOL_PEM_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlsign::tool {

using Bytes = std::vector<uint8_t>;

// The DER certificates in a file's bytes; none when a PEM block is damaged.
[[nodiscard]] std::optional<std::vector<Bytes>> CertificatesIn(const Bytes& file);

// The DER of a PKCS #7 message: the first "PKCS7" (or "CMS") block when the file has one, else
// the bytes as they are; none when the block is damaged.
[[nodiscard]] std::optional<Bytes> MessageIn(const Bytes& file);

// `der` as one PEM block of that label, in lines of 64 characters.
[[nodiscard]] std::string ToPem(std::string_view label, const Bytes& der);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_PEM_H
