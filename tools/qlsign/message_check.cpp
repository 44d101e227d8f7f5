#include "message_check.h"

#include "platform/platform.h"

namespace qlsign::tool {
namespace {

// The platform's values, the same on both hosts.
constexpr uint32_t kCryptEAsn1First = 0x80093100;  // CRYPT_E_ASN1_ERROR, the first ASN.1 code
constexpr uint32_t kCryptEAsn1Last = 0x800931FF;
constexpr uint32_t kCryptEBadEncode = 0x80092002;          // CRYPT_E_BAD_ENCODE
constexpr uint32_t kCryptEUnexpectedMsgType = 0x8009200A;  // CRYPT_E_UNEXPECTED_MSG_TYPE
constexpr uint32_t kCryptEInvalidMsgType = 0x80091004;     // CRYPT_E_INVALID_MSG_TYPE

}  // namespace

std::optional<uint32_t> MessageRefusal(const Bytes& message) {
  CRYPT_VERIFY_MESSAGE_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  parameters.dwMsgAndCertEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
  // The platform may write into the message it verifies: it gets a copy.
  Bytes copy = message;
  DWORD contentSize = 0;
  if (CryptVerifyMessageSignature(&parameters, 0, copy.data(), static_cast<DWORD>(copy.size()),
                                  nullptr, &contentSize, nullptr)) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(GetLastError());
}

bool IsNoSignedMessage(uint32_t code) {
  return (code >= kCryptEAsn1First && code <= kCryptEAsn1Last) || code == kCryptEBadEncode ||
         code == kCryptEUnexpectedMsgType || code == kCryptEInvalidMsgType;
}

}  // namespace qlsign::tool
