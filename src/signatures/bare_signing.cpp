#include "signatures/bare_signing.h"

#include "discovery/certificate_by_serial.h"
#include "discovery/personal_store_on_provider.h"
#include "platform/owners.h"
#include "signatures/byte_reversal.h"
#include "signatures/sha1_hash.h"

namespace qlsign::signatures {
namespace {

constexpr std::int32_t kFailed = 0;

// The certificate's key as the platform finds it: the certificate was made from encoded bytes,
// so the platform looks the key up through the personal store. With flags 0 nothing is cached
// on the context, and the provider may ask the user for a PIN.
[[nodiscard]] bool AcquirePrivateKey(PCCERT_CONTEXT certificate,
                                     platform::ScopedCertificateKeyProvider& key) noexcept {
  HCRYPTPROV provider = 0;
  DWORD keySpec = 0;
  BOOL callerFree = FALSE;
  if (CryptAcquireCertificatePrivateKey(certificate, 0, nullptr, &provider, &keySpec,
                                        &callerFree) != TRUE) {
    return false;
  }
  key.Take(provider, keySpec, callerFree);
  return true;
}

}  // namespace

std::int32_t BareSignData(const WCHAR* serial, const BYTE* data, std::int32_t dataLen,
                          BYTE* signatureOut, std::int32_t signatureOutSize) {
  if (serial == nullptr) return kFailed;
  // The platform takes sizes unsigned: a negative one would reach it as a huge one.
  if (dataLen < 0 || signatureOutSize < 0) return kFailed;
  // Data that a length promises but no pointer holds is refused before the platform reads it.
  if (data == nullptr && dataLen > 0) return kFailed;

  // Declared in reverse order of release: the hash, the key's provider, the store, then the
  // certificate.
  platform::ScopedPCCERT_CONTEXT certificate;
  // Held for the whole call; nothing is read through it.
  const platform::ScopedForceClosedHCERTSTORE store = discovery::OpenPersonalStore(0);
  if (!store) return kFailed;
  // Its length is not needed: the certificate is there or not.
  static_cast<void>(discovery::FindCertificateBySerial(serial, certificate));
  if (!certificate) return kFailed;
  platform::ScopedCertificateKeyProvider key;
  if (!AcquirePrivateKey(certificate.get(), key)) return kFailed;
  const platform::ScopedHCRYPTHASH hash =
      HashWithSha1(key.get(), data, static_cast<DWORD>(dataLen));
  if (!hash) return kFailed;

  DWORD length = static_cast<DWORD>(signatureOutSize);
  if (CryptSignHashW(hash.get(), key.keySpec(), nullptr, 0, signatureOut, &length) != TRUE) {
    return kFailed;
  }
  // Without a buffer the platform only reported the length.
  if (signatureOut != nullptr) ReverseBytes(signatureOut, length);
  return static_cast<std::int32_t>(length);
}

}  // namespace qlsign::signatures
