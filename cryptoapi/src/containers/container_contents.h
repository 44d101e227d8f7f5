// What a key container holds: its name as the caller gave it, and per key spec
// (AT_KEYEXCHANGE, AT_SIGNATURE) an RSA key pair with the certificate stored with it.
#ifndef CRYPTOAPI_SRC_CONTAINER_CONTENTS_H
#define CRYPTOAPI_SRC_CONTAINER_CONTENTS_H

#include <memory>
#include <string>
#include <vector>

#include "cryptoapi/windows_types.h"
#include "keys/external_private_key.h"
#include "keys/secret_bytes.h"

namespace cryptoapi {

struct ContainerKey {
  DWORD spec = 0;  // AT_KEYEXCHANGE or AT_SIGNATURE
  bool exportable = false;
  // The key pair as a PRIVATEKEYBLOB. The software provider keeps it unencrypted, as the
  // platform's software provider does for a user's keys: the file's mode (0600) and the private
  // folder (0700) are what protects it. A token keeps it sealed to its wrapping key (`sealed`),
  // and the public half beside it, so that the key is found and its certificate read without
  // the PIN.
  SecretBytes private_blob;
  bool sealed = false;
  std::vector<BYTE> public_blob;  // PUBLICKEYBLOB of a sealed key; empty otherwise
  std::vector<BYTE> certificate;  // DER; empty when none is set
  // The private half when it never leaves where it is kept (a PKCS #11 token); the public half
  // is then public_blob, and private_blob is empty.
  std::shared_ptr<const ExternalPrivateKey> external;
};

struct ContainerContents {
  std::u16string name;
  std::vector<ContainerKey> keys;  // at most one per key spec

  // A copy; the private blobs are copied into fresh secret buffers.
  [[nodiscard]] ContainerContents Clone() const {
    ContainerContents copy;
    copy.name = name;
    copy.keys.reserve(keys.size());
    for (const ContainerKey& key : keys) {
      copy.keys.push_back(ContainerKey{.spec = key.spec,
                                       .exportable = key.exportable,
                                       .private_blob = SecretBytes(key.private_blob.span()),
                                       .sealed = key.sealed,
                                       .public_blob = key.public_blob,
                                       .certificate = key.certificate,
                                       .external = key.external});
    }
    return copy;
  }

  [[nodiscard]] ContainerKey* Find(DWORD spec) noexcept {
    for (ContainerKey& key : keys) {
      if (key.spec == spec) return &key;
    }
    return nullptr;
  }
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_CONTAINER_CONTENTS_H
