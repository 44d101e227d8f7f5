// The certificates of a store's contents decoded so far, kept with the contents: a process that
// opens an unchanged store file again, or walks it again, hands out the decodings it made before
// instead of decoding every certificate anew. Copies of the contents (a change starts from one)
// share them. Safe to use from several threads.
#ifndef CRYPTOAPI_SRC_DECODED_CERTIFICATES_H
#define CRYPTOAPI_SRC_DECODED_CERTIFICATES_H

#include <memory>
#include <mutex>
#include <unordered_map>

#include "certificates/certificate_decoder.h"

namespace cryptoapi {

class DecodedCertificates {
 public:
  // The decoding of `der`, made now if none was kept. Throws as DecodedCertificate does.
  [[nodiscard]] std::shared_ptr<const DecodedCertificate> Get(const SharedBytes& der);
  // Keeps a decoding made elsewhere (the one an addition came with) for its DER.
  void Keep(std::shared_ptr<const DecodedCertificate> certificate);
  // Drops the decoding of the DER at `where`, of a certificate removed from the store.
  void Forget(const BYTE* where) noexcept;

 private:
  // Keyed by where the DER lies: the decoding holds the bytes' owner, so no other certificate's
  // bytes can come to lie there while the entry lives.
  std::mutex mutex_;
  std::unordered_map<const BYTE*, std::shared_ptr<const DecodedCertificate>> decoded_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_DECODED_CERTIFICATES_H
