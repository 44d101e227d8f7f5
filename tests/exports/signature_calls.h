// The signature exports as the tests call them: outputs in buffers with sentinels after the size
// a call is given, inputs as byte vectors.
#ifndef QLSIGN_TESTS_EXPORTS_SIGNATURE_CALLS_H
#define QLSIGN_TESTS_EXPORTS_SIGNATURE_CALLS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "QLSignCsp.h"
#include "common/personal_store.h"

namespace qlsign::test {

using Wide = std::basic_string<CSP_WCHAR>;

inline constexpr std::uint8_t kSentinel = 0xA5;
inline constexpr std::size_t kSlack = 16;            // sentinel bytes after the size given
inline constexpr std::size_t kSignatureBytes = 256;  // RSA-2048

inline Wide W(const std::string& ascii) {
  return Wide(ascii.begin(), ascii.end());
}

inline Bytes AsBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// The data of the committed signatures and messages (pki/brixholt-sign-anna.sha1.sig, messages/).
inline const Bytes kMessageData = AsBytes("1234567890");

// Inputs of several sizes up to 100 KiB, with every byte value (line ends and NULs among them).
inline std::vector<Bytes> VariedInputs() {
  std::mt19937 random(20260101);
  std::vector<Bytes> inputs;
  for (const std::size_t size : {1, 10, 1000, 100 * 1024}) {
    Bytes data(size);
    for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(random());
    inputs.push_back(data);
  }
  return inputs;
}

inline bool Contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

inline bool AllSentinel(const Bytes& bytes, std::size_t from = 0) {
  return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                     [](std::uint8_t b) { return b == kSentinel; });
}

inline Bytes Reversed(Bytes bytes) {
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

struct Signing {
  int32_t result = 0;
  Bytes buffer;  // the size the call was given, then sentinels

  // What the call wrote, when it reports a length.
  [[nodiscard]] Bytes Output() const {
    return Bytes(buffer.begin(), buffer.begin() + std::max(result, 0));
  }
};

inline Signing SignBare(const std::string& serial, const Bytes& data,
                        int32_t signatureOutSize = static_cast<int32_t>(kSignatureBytes)) {
  Signing signing;
  signing.buffer.assign(static_cast<std::size_t>(std::max(signatureOutSize, 0)) + kSlack,
                        kSentinel);
  const Wide wide = W(serial);
  signing.result = CSP_BareSignData(wide.c_str(), data.data(), static_cast<int32_t>(data.size()),
                                    signing.buffer.data(), signatureOutSize);
  return signing;
}

// Verifies `signature` in the caller's buffer, which the export reverses in place.
inline int32_t VerifyBare(const Bytes& certificate, const Bytes& data, Bytes& signature) {
  return CSP_VerifyBareSignData(certificate.data(), static_cast<int32_t>(certificate.size()),
                                data.data(), static_cast<int32_t>(data.size()), signature.data(),
                                static_cast<int32_t>(signature.size()));
}

inline Signing SignPkcs7(const std::string& serial, const Bytes& data,
                         int32_t signedOutSize = 8192) {
  Signing signing;
  signing.buffer.assign(static_cast<std::size_t>(std::max(signedOutSize, 0)) + kSlack, kSentinel);
  const Wide wide = W(serial);
  signing.result =
      CSP_SignPKCS7ForSerialNum(wide.c_str(), data.data(), static_cast<int32_t>(data.size()),
                                signing.buffer.data(), signedOutSize);
  return signing;
}

inline int32_t VerifyPkcs7(const Bytes& expected, const Bytes& message) {
  return CSP_CSPVerifySignPKCS7(expected.data(), static_cast<int32_t>(expected.size()),
                                message.data(), static_cast<int32_t>(message.size()));
}

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_EXPORTS_SIGNATURE_CALLS_H
