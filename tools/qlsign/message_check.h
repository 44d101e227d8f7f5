// Why a PKCS #7 signed message does not verify, from the platform itself: the export answers only
// yes or no, and a file that is no message at all should not read like a tampered one.
#ifndef QLSIGN_TOOL_MESSAGE_CHECK_H
#define QLSIGN_TOOL_MESSAGE_CHECK_H

#include <cstdint>
#include <optional>

#include "library_client.h"

namespace qlsign::tool {

// The platform's error code for the message's first signature, or nothing when it verifies.
[[nodiscard]] std::optional<uint32_t> MessageRefusal(const Bytes& message);

// True for the codes with which the platform refuses bytes that are no signed message: damaged or
// foreign ASN.1, or a message of another type.
[[nodiscard]] bool IsNoSignedMessage(uint32_t code);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_MESSAGE_CHECK_H
