// CryptSignMessage and CryptVerifyMessageSignature: PKCS #7 signed messages with one signer (when
// signing), SHA-1, SHA-2 or MD5 digests and RSA keys, in DER or BER when verifying
// (message_signing.h, message_verification.h).
#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "certificates/certificate_context.h"
#include "stores/certificate_store.h"
#include "certificates/context_registry.h"
#include "cryptoapi/certificate_services.h"
#include "cryptoapi/error_codes.h"
#include "cryptoapi/message_services.h"
#include "openssl/der_from_ber.h"
#include "openssl/error_queue_mark.h"
#include "messages/last_verified_message.h"
#include "messages/message_algorithms.h"
#include "messages/message_signing.h"
#include "messages/message_verification.h"
#include "handles/parameter_output.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

// The message encoding the calls serve, in the upper half of an encoding type.
constexpr DWORD kMessageEncodingMask = 0xFFFF0000;
constexpr DWORD kServedSignFlags = CRYPT_MESSAGE_SILENT_KEYSET_FLAG;

bool IsPkcs7(DWORD encoding) noexcept {
  return (encoding & kMessageEncodingMask) == PKCS_7_ASN_ENCODING;
}

template <class T>
std::span<T> ArrayOf(T* array, DWORD count) {
  Require(array != nullptr || count == 0, E_INVALIDARG);
  return std::span<T>(array, count);
}

std::span<const BYTE> BytesOf(const BYTE* data, DWORD size) {
  Require(data != nullptr || size == 0, E_INVALIDARG);
  return std::span<const BYTE>(data, size);
}

std::vector<MessageAttribute> AttributesOf(const CRYPT_ATTRIBUTE* attributes, DWORD count) {
  std::vector<MessageAttribute> converted;
  for (const CRYPT_ATTRIBUTE& attribute : ArrayOf(attributes, count)) {
    MessageAttribute& added = converted.emplace_back(MessageAttribute{attribute.pszObjId, {}});
    for (const CRYPT_ATTR_BLOB& value : ArrayOf(attribute.rgValue, attribute.cValue)) {
      added.values.push_back(BytesOf(value.pbData, value.cbData));
    }
  }
  return converted;
}

// The contexts the call uses, kept alive until it returns.
struct SigningContexts {
  std::shared_ptr<CertificateContext> signer;
  std::vector<std::shared_ptr<CertificateContext>> certificates;
};

SigningRequest RequestOf(const CRYPT_SIGN_MESSAGE_PARA& parameters, BOOL detached, DWORD count,
                         const BYTE* items[], DWORD item_sizes[], SigningContexts& contexts) {
  Require(parameters.cbSize == sizeof(CRYPT_SIGN_MESSAGE_PARA), E_INVALIDARG);
  Require(IsPkcs7(parameters.dwMsgEncodingType), E_INVALIDARG);
  contexts.signer = LookUpContext(parameters.pSigningCert);
  const MessageDigestAlgorithm digest =
      FindMessageDigestAlgorithm(parameters.HashAlgorithm.pszObjId);
  // Neither auxiliary hash information nor revocation lists are served.
  Require(parameters.pvHashAuxInfo == nullptr && parameters.cMsgCrl == 0, E_INVALIDARG);
  Require((parameters.dwFlags & ~kServedSignFlags) == 0, E_INVALIDARG);
  Require(parameters.dwInnerContentType == 0 || parameters.dwInnerContentType == CMSG_DATA,
          E_INVALIDARG);
  // An attached signature carries exactly one item.
  Require(detached != FALSE || count == 1, E_INVALIDARG);

  SigningRequest request{
      .signer = contexts.signer.get(),
      .digest = digest,
      .digest_parameters = BytesOf(parameters.HashAlgorithm.Parameters.pbData,
                                   parameters.HashAlgorithm.Parameters.cbData),
      .certificates = {},
      .authenticated_attributes = AttributesOf(parameters.rgAuthAttr, parameters.cAuthAttr),
      .unauthenticated_attributes = AttributesOf(parameters.rgUnauthAttr, parameters.cUnauthAttr),
      .silent = (parameters.dwFlags & CRYPT_MESSAGE_SILENT_KEYSET_FLAG) != 0,
      .detached = detached != FALSE,
      .items = {},
  };
  for (const PCCERT_CONTEXT certificate : ArrayOf(parameters.rgpMsgCert, parameters.cMsgCert)) {
    const std::shared_ptr<CertificateContext>& context =
        contexts.certificates.emplace_back(LookUpContext(certificate));
    request.certificates.push_back(context->certificate()->der());
  }
  const std::span<const BYTE* const> data = ArrayOf(items, count);
  const std::span<const DWORD> sizes = ArrayOf(item_sizes, count);
  for (DWORD i = 0; i < count; ++i) request.items.push_back(BytesOf(data[i], sizes[i]));
  return request;
}

bool IsDecodingError(DWORD code) noexcept {
  return code == CRYPT_E_ASN1_BADTAG || code == CRYPT_E_ASN1_CORRUPT || code == CRYPT_E_ASN1_EOD;
}

// Verification of signer `index` of `message` through `der`, its DER form.
VerifiedBytes VerifyDerForm(std::shared_ptr<const std::vector<BYTE>> message, std::vector<BYTE> der,
                            DWORD index) {
  auto der_form = std::make_shared<const std::vector<BYTE>>(std::move(der));
  return VerifiedBytes{
      .message = std::move(message), .der = der_form, .found = VerifyMessage(*der_form, index)};
}

// Verification of signer `index` of `message` as DER, as the platform writes it, and else, when
// it is no DER, of its DER form: other programs write BER (indefinite lengths, content in
// chunks). What a message that is neither fails with is what its reading as DER found.
VerifiedBytes VerifyDerOrBer(std::shared_ptr<const std::vector<BYTE>> message, DWORD index) {
  // A message of indefinite length is BER at once: its DER form is verified without the reading
  // as DER that would fail first.
  constexpr BYTE kIndefiniteSequence[] = {0x30, 0x80};
  if (message->size() > 2 && std::equal(std::begin(kIndefiniteSequence),
                                        std::end(kIndefiniteSequence), message->begin())) {
    if (std::optional<std::vector<BYTE>> der = DerFromBer(*message)) {
      return VerifyDerForm(std::move(message), std::move(*der), index);
    }
  }
  try {
    return VerifiedBytes{
        .message = message, .der = message, .found = VerifyMessage(*message, index)};
  } catch (const PlatformError& error) {
    if (!IsDecodingError(error.code())) throw;
    std::optional<std::vector<BYTE>> der = DerFromBer(*message);
    if (!der) throw;
    return VerifyDerForm(std::move(message), std::move(*der), index);
  }
}

// Verification of signer `index`, or the answer the last verification of these bytes gave. The
// message is verified in a copy of its own, so that what is remembered and handed out are the
// bytes whose signature was checked, whatever happens to the caller's buffer meanwhile.
VerifiedBytes VerifyOrRecall(std::span<const BYTE> message, DWORD index) {
  LastVerifiedMessage& record = LastVerifiedMessage::Instance();
  if (std::optional<VerifiedBytes> remembered = record.Find(message, index)) {
    return std::move(*remembered);
  }
  auto copy = std::make_shared<const std::vector<BYTE>>(message.begin(), message.end());
  VerifiedBytes verified = VerifyDerOrBer(std::move(copy), index);
  record.Remember(verified, index);
  return verified;
}

}  // namespace

}  // namespace cryptoapi

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API BOOL WINAPI CryptSignMessage(PCRYPT_SIGN_MESSAGE_PARA pSignPara,
                                           BOOL fDetachedSignature, DWORD cToBeSigned,
                                           const BYTE* rgpbToBeSigned[], DWORD rgcbToBeSigned[],
                                           BYTE* pbSignedBlob, DWORD* pcbSignedBlob) {
  const ErrorQueueMark mark;
  return RunEntryPoint([&] {
    Require(pSignPara != nullptr && pcbSignedBlob != nullptr, E_INVALIDARG);
    try {
      SigningContexts contexts;
      const SigningRequest request = RequestOf(*pSignPara, fDetachedSignature, cToBeSigned,
                                               rgpbToBeSigned, rgcbToBeSigned, contexts);
      SignMessage(request, pbSignedBlob, pcbSignedBlob);
    } catch (const PlatformError& error) {
      // A failure leaves no size behind, as on the platform; a short buffer gets the size needed.
      if (error.code() != ERROR_MORE_DATA) *pcbSignedBlob = 0;
      throw;
    } catch (...) {
      *pcbSignedBlob = 0;
      throw;
    }
  });
}

CRYPTOAPI_API BOOL WINAPI CryptVerifyMessageSignature(PCRYPT_VERIFY_MESSAGE_PARA pVerifyPara,
                                                      DWORD dwSignerIndex, const BYTE* pbSignedBlob,
                                                      DWORD cbSignedBlob, BYTE* pbDecoded,
                                                      DWORD* pcbDecoded,
                                                      PCCERT_CONTEXT* ppSignerCert) {
  const ErrorQueueMark mark;
  // A failure hands out no certificate and no size (but the size a short buffer lacks), as Wine
  // clears both.
  if (ppSignerCert != nullptr) *ppSignerCert = nullptr;
  const BOOL verified = RunEntryPoint([&] {
    Require(pVerifyPara != nullptr && pVerifyPara->cbSize == sizeof(CRYPT_VERIFY_MESSAGE_PARA) &&
                IsPkcs7(pVerifyPara->dwMsgAndCertEncodingType),
            E_INVALIDARG);
    // The signer's certificate is always the one the message carries; callers that find it
    // elsewhere are not served.
    Require(pVerifyPara->pfnGetSignerCertificate == nullptr, E_INVALIDARG);
    const std::span<const BYTE> message = BytesOf(pbSignedBlob, cbSignedBlob);
    const VerifiedBytes verified = VerifyOrRecall(message, dwSignerIndex);
    if (pcbDecoded != nullptr) WriteParameter(verified.content(), pbDecoded, pcbDecoded);
    if (ppSignerCert != nullptr) *ppSignerCert = NewStandaloneContext(verified.found.signer);
  });
  if (!verified && pcbDecoded != nullptr && GetLastError() != ERROR_MORE_DATA) *pcbDecoded = 0;
  return verified;
}

}  // extern "C"
