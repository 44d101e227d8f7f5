// PKCS #7 signed messages and bare signatures as the commands use them: whole inputs in, whole
// results out, through the exports' own size rules.
#ifndef QLSIGN_TOOL_SIGNATURE_CALLS_H
#define QLSIGN_TOOL_SIGNATURE_CALLS_H

#include <cstddef>
#include <optional>

#include "library_client.h"
#include "utf16.h"

namespace qlsign::tool {

// The most data one signing call takes: the exports count in 32-bit ints, and a message adds
// the signer's certificate and its own structure to the data.
inline constexpr size_t kMostSignedData = (size_t{1} << 31) - (size_t{1} << 20);

// A PKCS #7 signed message (DER) carrying `data`, signed with the key of the personal-store
// certificate whose serial text is `serial`; nothing when there is none or it cannot sign.
[[nodiscard]] std::optional<Bytes> SignPkcs7(const WideText& serial, const Bytes& data);
// True when the message's first signature verifies and its content is `expected`.
[[nodiscard]] bool VerifyPkcs7(const Bytes& message, const Bytes& expected);

// The RSASSA-PKCS1-v1_5 SHA-1 signature over `data`, most significant byte first.
[[nodiscard]] std::optional<Bytes> BareSign(const WideText& serial, const Bytes& data);
// True when `signature` is one over `data` by the key of the DER `certificate`.
[[nodiscard]] bool BareVerify(const Bytes& certificate, const Bytes& data, const Bytes& signature);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_SIGNATURE_CALLS_H
