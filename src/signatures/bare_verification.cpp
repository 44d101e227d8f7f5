#include "signatures/bare_verification.h"

#include <cstddef>

#include "discovery/personal_store_on_provider.h"
#include "platform/owners.h"
#include "signatures/byte_reversal.h"
#include "signatures/encoding_type.h"
#include "signatures/sha1_hash.h"

namespace qlsign::signatures {
namespace {

constexpr std::int32_t kRejected = 0;
constexpr std::int32_t kVerified = 1;

// The user's default key container of the default full-RSA provider; where there is none yet (a
// profile in which nothing has created it), a verification context, which checks signatures as
// well, so that a valid signature never fails for that reason.
[[nodiscard]] platform::ScopedHCRYPTPROV AcquireVerifyingProvider() noexcept {
  for (const DWORD flags : {DWORD{0}, DWORD{CRYPT_VERIFYCONTEXT}}) {
    HCRYPTPROV provider = 0;
    if (CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, flags) == TRUE) {
      return platform::ScopedHCRYPTPROV(provider);
    }
  }
  return {};
}

[[nodiscard]] platform::ScopedHCRYPTKEY ImportPublicKey(HCRYPTPROV provider,
                                                        PCCERT_CONTEXT certificate) noexcept {
  HCRYPTKEY key = 0;
  if (CryptImportPublicKeyInfo(provider, kEncodingType,
                               &certificate->pCertInfo->SubjectPublicKeyInfo, &key) != TRUE) {
    return {};
  }
  return platform::ScopedHCRYPTKEY(key);
}

}  // namespace

std::int32_t VerifyBareSignData(const BYTE* certificate, std::int32_t certificateLen,
                                const BYTE* data, std::int32_t dataLen, BYTE* signature,
                                std::int32_t signatureLen) {
  if (signature == nullptr) return kRejected;
  // The platform takes sizes unsigned: a negative one would reach it as a huge one.
  if (certificateLen < 0 || dataLen < 0 || signatureLen < 0) return kRejected;
  // Bytes that a length promises but no pointer holds are refused before the platform reads them.
  if ((certificate == nullptr && certificateLen > 0) || (data == nullptr && dataLen > 0)) {
    return kRejected;
  }
  // Interface order to the provider's, in the caller's buffer, before anything can fail.
  ReverseBytes(signature, static_cast<std::size_t>(signatureLen));

  // Declared in reverse order of release: the key, the hash, the certificate, the store, then
  // the provider.
  const platform::ScopedHCRYPTPROV provider = AcquireVerifyingProvider();
  if (!provider) return kRejected;
  // Held for the whole call; nothing is read through it.
  const platform::ScopedForceClosedHCERTSTORE store = discovery::OpenPersonalStore(0);
  if (!store) return kRejected;
  const platform::ScopedPCCERT_CONTEXT subject(
      CertCreateCertificateContext(kEncodingType, certificate, static_cast<DWORD>(certificateLen)));
  if (!subject) return kRejected;
  platform::ScopedHCRYPTHASH hash;
  const platform::ScopedHCRYPTKEY key = ImportPublicKey(provider.get(), subject.get());
  if (!key) return kRejected;
  hash = HashWithSha1(provider.get(), data, static_cast<DWORD>(dataLen));
  if (!hash) return kRejected;

  return CryptVerifySignatureW(hash.get(), signature, static_cast<DWORD>(signatureLen), key.get(),
                               nullptr, 0) == TRUE
             ? kVerified
             : kRejected;
}

}  // namespace qlsign::signatures
