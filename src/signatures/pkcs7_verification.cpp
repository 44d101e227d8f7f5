#include "signatures/pkcs7_verification.h"

#include <algorithm>
#include <vector>

#include "platform/owners.h"
#include "signatures/encoding_type.h"

namespace qlsign::signatures {
namespace {

constexpr std::int32_t kRejected = 0;
constexpr std::int32_t kVerified = 1;

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(CRYPT_VERIFY_MESSAGE_PARA) == 20, "the record of 32-bit Windows");
#endif

// The platform's default provider, and the signer's certificate taken from the message itself.
[[nodiscard]] CRYPT_VERIFY_MESSAGE_PARA VerificationParameters() noexcept {
  CRYPT_VERIFY_MESSAGE_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  parameters.dwMsgAndCertEncodingType = kEncodingType;
  return parameters;
}

}  // namespace

std::int32_t CSPVerifySignPKCS7(const BYTE* expected, std::int32_t expectedLen,
                                const BYTE* signedMessage, std::int32_t signedMessageLen) {
  // The platform takes sizes unsigned: a negative one would reach it as a huge one.
  if (expectedLen < 0 || signedMessageLen < 0) return kRejected;
  // Bytes that a length promises but no pointer holds are refused before anything is read.
  if ((expected == nullptr && expectedLen > 0) ||
      (signedMessage == nullptr && signedMessageLen > 0)) {
    return kRejected;
  }

  // Declared in reverse order of release: the copy, the content, then the signer's certificate.
  platform::ScopedPCCERT_CONTEXT signer;
  std::vector<BYTE> content;
  // The platform works on a copy, so the caller's message is never written.
  std::vector<BYTE> message(signedMessage, signedMessage + signedMessageLen);
  CRYPT_VERIFY_MESSAGE_PARA parameters = VerificationParameters();
  const DWORD messageSize = static_cast<DWORD>(message.size());

  DWORD contentSize = 0;
  if (CryptVerifyMessageSignature(&parameters, 0, message.data(), messageSize, nullptr,
                                  &contentSize, nullptr) != TRUE) {
    return kRejected;
  }
  content.resize(contentSize);
  PCCERT_CONTEXT signerOut = nullptr;
  const BOOL verified = CryptVerifyMessageSignature(&parameters, 0, message.data(), messageSize,
                                                    content.data(), &contentSize, &signerOut);
  // Released unread: the message's own certificate is neither checked nor compared.
  signer.reset(signerOut);
  if (verified != TRUE || contentSize == 0 || contentSize > content.size()) return kRejected;

  // Only the whole expected content verifies: a message whose content merely begins with it is
  // another document.
  const bool same = contentSize == static_cast<DWORD>(expectedLen) &&
                    std::equal(content.begin(), content.begin() + contentSize, expected);
  return same ? kVerified : kRejected;
}

}  // namespace qlsign::signatures
