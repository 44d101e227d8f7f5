#include "signatures/pkcs7_signing.h"

#include <limits>

#include "discovery/personal_store_on_provider.h"
#include "discovery/serial_match.h"
#include "platform/certificate_walk.h"
#include "signatures/encoding_type.h"

namespace qlsign::signatures {
namespace {

constexpr std::int32_t kFailed = 0;
constexpr char kSha1Oid[] = "1.3.14.3.2.26";  // szOID_OIWSEC_sha1

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(CRYPT_SIGN_MESSAGE_PARA) == 68, "the record of 32-bit Windows");
#endif

// SHA-1 without parameters, the signer's certificate in the message, and nothing else: no
// revocation lists, no authenticated attributes (so no signing time), plain data inside. Flags 0:
// not silent, so the key's provider may ask for a PIN. The record points at `signer`.
[[nodiscard]] CRYPT_SIGN_MESSAGE_PARA SigningParameters(PCCERT_CONTEXT& signer) noexcept {
  CRYPT_SIGN_MESSAGE_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  parameters.dwMsgEncodingType = kEncodingType;
  parameters.pSigningCert = signer;
  parameters.HashAlgorithm.pszObjId = const_cast<char*>(kSha1Oid);
  parameters.cMsgCert = 1;
  parameters.rgpMsgCert = &signer;
  return parameters;
}

// What a short buffer gets: the smallest size the call accepts for this message.
[[nodiscard]] std::int32_t TooSmall(DWORD messageSize) noexcept {
  if (messageSize >= static_cast<DWORD>(std::numeric_limits<std::int32_t>::max())) return kFailed;
  return static_cast<std::int32_t>(messageSize) + 1;
}

}  // namespace

std::int32_t SignPKCS7ForSerialNum(const WCHAR* serial, const BYTE* data, std::int32_t dataLen,
                                   BYTE* signedOut, std::int32_t signedOutSize) {
  if (serial == nullptr) return kFailed;
  // The platform takes sizes unsigned: a negative one would reach it as a huge one.
  if (dataLen < 0 || signedOutSize < 0) return kFailed;
  // Data that a length promises but no pointer holds is refused before the platform reads it.
  if (data == nullptr && dataLen > 0) return kFailed;

  // Released in reverse: the signer's context, the store, then the provider.
  const discovery::PersonalStoreOnProvider personal(CRYPT_NEWKEYSET);
  if (!personal.opened()) return kFailed;
  platform::CertificateWalk walk(personal.store(), platform::CertificateWalk::Step::kEnumerate);
  if (!discovery::WalkToSerialText(walk, serial)) return kFailed;

  PCCERT_CONTEXT signer = walk.current();
  CRYPT_SIGN_MESSAGE_PARA parameters = SigningParameters(signer);
  const BYTE* items[] = {data};
  DWORD itemSizes[] = {static_cast<DWORD>(dataLen)};
  DWORD messageSize = 0;
  if (CryptSignMessage(&parameters, FALSE, 1, items, itemSizes, nullptr, &messageSize) != TRUE) {
    return kFailed;
  }
  if (messageSize >= static_cast<DWORD>(signedOutSize)) return TooSmall(messageSize);
  // A null buffer would make the second call a size query, reported as a message written.
  if (signedOut == nullptr) return kFailed;

  // The size query gave an upper bound; the message may come out shorter.
  DWORD written = messageSize;
  if (CryptSignMessage(&parameters, FALSE, 1, items, itemSizes, signedOut, &written) != TRUE) {
    return kFailed;
  }
  return static_cast<std::int32_t>(written);
}

}  // namespace qlsign::signatures
