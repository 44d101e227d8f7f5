// What a token-kind provider keeps about itself, in the file `token` of its provider folder,
// little-endian:
//   magic "QLTK", format version 1
//   name: length-prefixed UTF-16LE; provider type
//   PIN key derivation: iterations, length-prefixed salt
//   the wrapping key pair's PRIVATEKEYBLOB sealed (AES-256-GCM) under the PIN's key,
//   length-prefixed
//   the wrapping key's PUBLICKEYBLOB, length-prefixed
//   SHA-1 of everything before it
// The PIN itself is kept nowhere: a PIN is right when its key opens the wrapping key.
#ifndef CRYPTOAPI_SRC_TOKEN_RECORD_H
#define CRYPTOAPI_SRC_TOKEN_RECORD_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

struct TokenRecord {
  std::u16string name;
  DWORD provider_type = 0;
  std::uint32_t pin_iterations = 0;
  std::vector<BYTE> pin_salt;
  std::vector<BYTE> sealed_wrapping_key;
  std::vector<BYTE> wrapping_public_key;
};

[[nodiscard]] std::vector<BYTE> EncodeTokenRecord(const TokenRecord& record);

// NTE_KEYSET_NOT_DEF when `bytes` are not a whole record of this format: a provider whose record
// is damaged cannot be used.
[[nodiscard]] TokenRecord DecodeTokenRecord(std::span<const BYTE> bytes);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_TOKEN_RECORD_H
