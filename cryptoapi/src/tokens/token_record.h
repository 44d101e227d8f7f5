// What a token-kind provider keeps about itself, in the file `token` of its provider folder,
// little-endian:
//   magic "QLTK", format version 2
//   identity: length-prefixed, 16 random bytes chosen when the token is made, never changed
//   name: length-prefixed UTF-16LE; provider type
//   user PIN, then admin PIN, each:
//     key derivation: iterations, length-prefixed salt
//     the wrapping key pair's PRIVATEKEYBLOB sealed (AES-256-GCM) under that PIN's key, with a
//     label of that PIN's own, length-prefixed
//     wrong tries in a row
//   the wrapping key's PUBLICKEYBLOB, length-prefixed
//   SHA-1 of everything before it
// Neither PIN is kept: a PIN is right when its key opens the wrapping key.
#ifndef CRYPTOAPI_SRC_TOKEN_RECORD_H
#define CRYPTOAPI_SRC_TOKEN_RECORD_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

// The wrapping key's private half as one PIN opens it, and how often that PIN was wrong.
struct PinSeal {
  std::uint32_t iterations = 0;
  std::vector<BYTE> salt;
  std::vector<BYTE> sealed_wrapping_key;
  std::uint32_t wrong_tries = 0;
};

struct TokenRecord {
  std::vector<BYTE> identity;
  std::u16string name;
  DWORD provider_type = 0;
  PinSeal user_pin;
  PinSeal admin_pin;
  std::vector<BYTE> wrapping_public_key;
};

[[nodiscard]] std::vector<BYTE> EncodeTokenRecord(const TokenRecord& record);

// NTE_KEYSET_ENTRY_BAD when `bytes` are not a whole record of this format: the provider is there
// but its record is damaged, which its user must hear apart from a provider that is absent.
[[nodiscard]] TokenRecord DecodeTokenRecord(std::span<const BYTE> bytes);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_TOKEN_RECORD_H
