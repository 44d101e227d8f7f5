// CryptImportPublicKeyInfo: the RSA public key of a SubjectPublicKeyInfo as a public key handle
// of the provider (CALG_RSA_KEYX), as the platform imports one.
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "keys/asymmetric_key.h"
#include "cryptoapi/certificate_services.h"
#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "handles/platform_error.h"
#include "handles/process_handles.h"
#include "providers/provider_context.h"
#include "keys/rsa_key_der.h"

namespace cryptoapi {

namespace {

constexpr char kRsaObjectId[] = "1.2.840.113549.1.1.1";  // szOID_RSA_RSA

std::shared_ptr<AsymmetricKey> ImportPublicKey(const CERT_PUBLIC_KEY_INFO& info) {
  Require(
      info.Algorithm.pszObjId != nullptr && std::strcmp(info.Algorithm.pszObjId, kRsaObjectId) == 0,
      NTE_BAD_ALGID);
  // The key is a whole number of octets: RSAPublicKey's DER.
  Require(info.PublicKey.cUnusedBits == 0, CRYPT_E_ASN1_CORRUPT);
  Require(info.PublicKey.pbData != nullptr || info.PublicKey.cbData == 0, E_INVALIDARG);
  PkeyPtr key = ReadRsaPublicKey(std::span(info.PublicKey.pbData, info.PublicKey.cbData));
  return std::make_shared<AsymmetricKey>(std::move(key), CALG_RSA_KEYX, false, std::nullopt,
                                         std::vector<BYTE>{});
}

}  // namespace

}  // namespace cryptoapi

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API BOOL WINAPI CryptImportPublicKeyInfo(HCRYPTPROV hCryptProv, DWORD dwCertEncodingType,
                                                   PCERT_PUBLIC_KEY_INFO pInfo, HCRYPTKEY* phKey) {
  return RunEntryPoint([&] {
    const std::shared_ptr<ProviderContext> provider = LookUpHandle<ProviderContext>(hCryptProv);
    Require(pInfo != nullptr && phKey != nullptr, E_INVALIDARG);
    Require((dwCertEncodingType & X509_ASN_ENCODING) != 0, E_INVALIDARG);
    *phKey = AddHandle(ImportPublicKey(*pInfo));
  });
}

}  // extern "C"
