// Platform calls that the crash and concurrency tests make again and again: certificates told
// apart by a tag, their removal from "MY", and a SHA-1 signature with a context's key.
#ifndef QLSIGN_TESTS_RELIABILITY_CRASH_AND_CONCURRENCY_CALLS_H
#define QLSIGN_TESTS_RELIABILITY_CRASH_AND_CONCURRENCY_CALLS_H

#include <cstdint>
#include <span>

#include "cryptoapi.h"
#include "cryptoapi/store_test_support.h"

namespace qlsign::test {

// `base` (high_serial.der) with the last two bytes of its serial number set to `tag`: a distinct
// certificate that still decodes.
inline Bytes TaggedCertificate(Bytes base, std::uint32_t tag) {
  base.at(17) = static_cast<BYTE>(tag >> 8);
  base.at(18) = static_cast<BYTE>(tag);
  return base;
}

inline std::uint32_t TagOf(const Bytes& der) {
  return (std::uint32_t{der.at(17)} << 8) | der.at(18);
}

// Deletes the certificate `der` from "MY"; false when it is not there or the deletion fails.
inline bool RemoveFromMy(const Bytes& der) {
  const HCERTSTORE store = OpenMy();
  if (store == nullptr) return false;
  bool removed = false;
  PCCERT_CONTEXT context = nullptr;
  while ((context = CertEnumCertificatesInStore(store, context)) != nullptr) {
    if (Bytes(context->pbCertEncoded, context->pbCertEncoded + context->cbCertEncoded) == der) {
      removed = CertDeleteCertificateFromStore(context) != FALSE;
      break;
    }
  }
  CertCloseStore(store, 0);
  return removed;
}

// The signature of the SHA-1 of `data` with the context's signature key; empty on failure.
inline Bytes SignSha1(HCRYPTPROV provider, std::span<const BYTE> data) {
  HCRYPTHASH hash = 0;
  if (!CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash)) return {};
  Bytes signature(512);
  DWORD size = static_cast<DWORD>(signature.size());
  const bool made = CryptHashData(hash, data.data(), static_cast<DWORD>(data.size()), 0) &&
                    CryptSignHashW(hash, AT_SIGNATURE, nullptr, 0, signature.data(), &size);
  CryptDestroyHash(hash);
  signature.resize(made ? size : 0);
  return signature;
}

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_RELIABILITY_CRASH_AND_CONCURRENCY_CALLS_H
