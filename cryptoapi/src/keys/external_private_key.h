// The private half of a key that never leaves where it is kept (a PKCS #11 token): the platform
// asks it for signatures and never sees the key itself.
#ifndef CRYPTOAPI_SRC_EXTERNAL_PRIVATE_KEY_H
#define CRYPTOAPI_SRC_EXTERNAL_PRIVATE_KEY_H

#include <span>
#include <vector>

#include <openssl/evp.h>

#include "cryptoapi/windows_types.h"
#include "tokens/pin_prompt.h"

namespace cryptoapi {

class ExternalPrivateKey {
 public:
  ExternalPrivateKey() = default;
  ExternalPrivateKey(const ExternalPrivateKey&) = delete;
  ExternalPrivateKey& operator=(const ExternalPrivateKey&) = delete;
  virtual ~ExternalPrivateKey() = default;

  // Makes the key ready to sign: its PIN, when it needs one the process lacks, asked for as
  // `prompt` allows.
  virtual void Unlock(PinPrompt prompt) const = 0;
  // The RSASSA-PKCS1-v1_5 signature of `digest` (of `algorithm`), most significant byte first.
  [[nodiscard]] virtual std::vector<BYTE> SignDigest(const EVP_MD* algorithm,
                                                     std::span<const BYTE> digest) const = 0;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_EXTERNAL_PRIVATE_KEY_H
