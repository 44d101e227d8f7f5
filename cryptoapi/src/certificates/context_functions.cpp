// CertCreateCertificateContext, CertDuplicateCertificateContext, CertFreeCertificateContext,
// CertGetCertificateContextProperty and CertSetCertificateContextProperty.
#include <memory>
#include <optional>
#include <vector>

#include "certificates/certificate_key_identifier.h"
#include "stores/certificate_store.h"
#include "certificates/certificate_thumbprint.h"
#include "certificates/context_registry.h"
#include "cryptoapi/certificate_services.h"
#include "cryptoapi/error_codes.h"
#include "certificates/key_provider_info.h"
#include "handles/parameter_output.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

void WriteKeyProviderInfo(const CertificateContext& context, void* pvData, DWORD* pcbData) {
  const std::optional<std::vector<BYTE>> encoded =
      context.store().Property(context.id(), CERT_KEY_PROV_INFO_PROP_ID);
  Require(encoded.has_value(), CRYPT_E_NOT_FOUND);
  // The bytes kept in the store are not the layout a caller reads, so they are decoded and written
  // out again as one flat block.
  const KeyProviderInfo info = KeyProviderInfo::Decode(*encoded);
  const DWORD size = info.FlatSize();
  auto* out = static_cast<BYTE*>(pvData);
  // The size has to be known first, since it is what the buffer is checked against; when the check
  // says no, nothing is written to the buffer.
  if (!HasRoomFor(size, out, pcbData)) return;
  info.WriteFlat(out);
  *pcbData = size;
}

// Hashed anew from the DER on each call; the store's properties are not consulted.
void WriteSha1(const CertificateContext& context, void* pvData, DWORD* pcbData) {
  const Thumbprint sha1 = Sha1Of(context.certificate()->der());
  WriteParameter(sha1, static_cast<BYTE*>(pvData), pcbData);
}

// A property kept as the bytes the caller's CRYPT_DATA_BLOB names.
void WriteDataProperty(const CertificateContext& context, DWORD property, void* pvData,
                       DWORD* pcbData) {
  // The optional tells a property that was never set from one set to zero bytes: the first fails
  // with CRYPT_E_NOT_FOUND, the second is passed on as an empty value.
  const std::optional<std::vector<BYTE>> value = context.store().Property(context.id(), property);
  Require(value.has_value(), CRYPT_E_NOT_FOUND);
  WriteParameter(*value, static_cast<BYTE*>(pvData), pcbData);
}

std::vector<BYTE> DataBlobBytes(const CRYPT_DATA_BLOB& blob) {
  // A null pointer with length 0 is an empty blob and gives an empty vector; a null pointer with
  // length 5 fails with E_INVALIDARG before anything is read.
  Require(blob.pbData != nullptr || blob.cbData == 0, E_INVALIDARG);
  return std::vector<BYTE>(blob.pbData, blob.pbData + blob.cbData);
}

// The encoding a property value from a caller is kept in; nothing for a removal. Of the
// properties that take structures, only the key provider info is kept; the friendly name is a
// CRYPT_DATA_BLOB of UTF-16 text and its terminator.
std::optional<std::vector<BYTE>> EncodedProperty(DWORD property, const void* pvData) {
  // Tested before the property is looked at, so a removal gets through for ids that the switch
  // below would refuse.
  if (pvData == nullptr) return std::nullopt;
  switch (property) {
    case CERT_KEY_PROV_INFO_PROP_ID:
      return KeyProviderInfo::From(*static_cast<const CRYPT_KEY_PROV_INFO*>(pvData)).Encode();
    case CERT_FRIENDLY_NAME_PROP_ID:
      return DataBlobBytes(*static_cast<const CRYPT_DATA_BLOB*>(pvData));
    // Computed properties end up here as well: CERT_KEY_IDENTIFIER_PROP_ID can be read, but
    // setting a value for it fails with E_INVALIDARG.
    default:
      throw PlatformError(E_INVALIDARG);
  }
}

}  // namespace

}  // namespace cryptoapi

using namespace cryptoapi;

extern "C" {

// The result is assigned in the last step, so it is still null when the arguments are refused or
// the DER does not decode.
CRYPTOAPI_API PCCERT_CONTEXT WINAPI CertCreateCertificateContext(DWORD dwCertEncodingType,
                                                                 const BYTE* pbCertEncoded,
                                                                 DWORD cbCertEncoded) {
  PCCERT_CONTEXT created = nullptr;
  RunEntryPoint([&] {
    // Only the X.509 bit is tested, so X509_ASN_ENCODING combined with PKCS_7_ASN_ENCODING is
    // accepted too.
    Require((dwCertEncodingType & X509_ASN_ENCODING) != 0, E_INVALIDARG);
    Require(pbCertEncoded != nullptr || cbCertEncoded == 0, E_INVALIDARG);
    // The decoding points into its DER, so it gets a copy of the bytes; the caller may free or
    // reuse its buffer after the call.
    auto certificate = std::make_shared<const DecodedCertificate>(
        SharedBytes::Copy(std::span<const BYTE>(pbCertEncoded, cbCertEncoded)));
    created = NewStandaloneContext(std::move(certificate));
  });
  return created;
}

// Hands back the same pointer with one more reference, not a second context, so each successful
// call needs its own CertFreeCertificateContext.
CRYPTOAPI_API PCCERT_CONTEXT WINAPI CertDuplicateCertificateContext(PCCERT_CONTEXT pCertContext) {
  PCCERT_CONTEXT duplicate = nullptr;
  RunEntryPoint([&] {
    if (pCertContext == nullptr) return;  // the platform hands null back
    Require(ContextRegistry::Instance().AddReference(pCertContext), E_INVALIDARG);
    duplicate = pCertContext;
  });
  return duplicate;
}

CRYPTOAPI_API BOOL WINAPI CertFreeCertificateContext(PCCERT_CONTEXT pCertContext) {
  return RunEntryPoint([&] {
    if (pCertContext == nullptr) return;
    // The pointer is looked up by address, so one that is no longer in the registry fails with
    // E_INVALIDARG instead of being followed.
    Require(ContextRegistry::Instance().Release(pCertContext), E_INVALIDARG);
  });
}

CRYPTOAPI_API BOOL WINAPI CertGetCertificateContextProperty(PCCERT_CONTEXT pCertContext,
                                                            DWORD dwPropId, void* pvData,
                                                            DWORD* pcbData) {
  return RunEntryPoint([&] {
    // This shared pointer keeps the context alive to the end of the call, even if another thread
    // frees the last reference meanwhile.
    const std::shared_ptr<CertificateContext> context = LookUpContext(pCertContext);
    Require(pcbData != nullptr, E_INVALIDARG);
    switch (dwPropId) {
      case CERT_KEY_PROV_INFO_PROP_ID:
        return WriteKeyProviderInfo(*context, pvData, pcbData);
      case CERT_SHA1_HASH_PROP_ID:
        return WriteSha1(*context, pvData, pcbData);
      case CERT_FRIENDLY_NAME_PROP_ID:
        return WriteDataProperty(*context, dwPropId, pvData, pcbData);
      case CERT_KEY_IDENTIFIER_PROP_ID:
        // Worked out from the certificate when asked for, so a malformed identifier extension
        // makes this call fail.
        return WriteParameter(CertificateKeyIdentifier(*context->certificate()),
                              static_cast<BYTE*>(pvData), pcbData);
      default:
        // An id not handled above is reported as a property the certificate lacks, not as a bad
        // argument.
        throw PlatformError(CRYPT_E_NOT_FOUND);
    }
  });
}

CRYPTOAPI_API BOOL WINAPI CertSetCertificateContextProperty(PCCERT_CONTEXT pCertContext,
                                                            DWORD dwPropId, DWORD dwFlags,
                                                            const void* pvData) {
  (void)dwFlags;  // the flags only tune what the platform persists; every property here is kept
  return RunEntryPoint([&] {
    const std::shared_ptr<CertificateContext> context = LookUpContext(pCertContext);
    // The SHA-1 is computed from the certificate; there is nothing to remove.
    if (dwPropId == CERT_SHA1_HASH_PROP_ID && pvData == nullptr) return;
    // The value is encoded in full before the store is touched, so a refused value leaves the
    // earlier property in place.
    std::optional<std::vector<BYTE>> value = EncodedProperty(dwPropId, pvData);
    context->store().SetProperty(context->id(), dwPropId, std::move(value));
  });
}

}  // extern "C"
