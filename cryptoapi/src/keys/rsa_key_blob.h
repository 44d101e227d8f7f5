// PUBLICKEYBLOB and PRIVATEKEYBLOB of RSA keys in the platform's published layout, little-endian,
// so that a blob exported on one host imports on the other:
//   BLOBHEADER {bType, bVersion = CUR_BLOB_VERSION, reserved, aiKeyAlg}      8 bytes
//   RSAPUBKEY  {magic "RSA1" (public) or "RSA2" (private), bitlen, pubexp}  12 bytes
//   modulus                                                                 bitlen/8
// and for a private key then
//   prime1, prime2, exponent1, exponent2, coefficient                       bitlen/16 each
//   privateExponent                                                         bitlen/8
// Every number is unsigned, little-endian and zero-padded to its field.
#ifndef CRYPTOAPI_SRC_RSA_KEY_BLOB_H
#define CRYPTOAPI_SRC_RSA_KEY_BLOB_H

#include <span>

#include <openssl/evp.h>

#include "cryptoapi/provider_services.h"
#include "cryptoapi/windows_types.h"
#include "keys/rsa_key.h"

namespace cryptoapi {

inline constexpr DWORD kRsaPublicMagic = 0x31415352;   // "RSA1"
inline constexpr DWORD kRsaPrivateMagic = 0x32415352;  // "RSA2"
inline constexpr DWORD kRsaKeyBlobHeadSize = 20;       // BLOBHEADER and RSAPUBKEY
// The key lengths a blob may have: the platform's providers serve 512 to 16384 bits, and the
// fields of the factors are bitlen/16 bytes wide.
inline constexpr DWORD kRsaMinimumBits = 512;
inline constexpr DWORD kRsaMaximumBits = 16384;
inline constexpr DWORD kRsaBitsStep = 16;

[[nodiscard]] constexpr DWORD RsaPublicKeyBlobSize(DWORD bits) noexcept {
  return kRsaKeyBlobHeadSize + bits / 8;
}
[[nodiscard]] constexpr DWORD RsaPrivateKeyBlobSize(DWORD bits) noexcept {
  return kRsaKeyBlobHeadSize + 2 * (bits / 8) + 5 * (bits / 16);
}

struct RsaKeyBlob {
  BYTE type;         // PUBLICKEYBLOB or PRIVATEKEYBLOB
  ALG_ID algorithm;  // CALG_RSA_KEYX or CALG_RSA_SIGN
  DWORD bits;
  PkeyPtr key;  // a public key, or a key pair for PRIVATEKEYBLOB
};

// What the head of a blob says, checked as ReadRsaKeyBlob checks it (and the blob long enough for
// its key), without building the key.
struct RsaKeyBlobHead {
  BYTE type;
  ALG_ID algorithm;
  DWORD bits;
};
[[nodiscard]] RsaKeyBlobHead ReadRsaKeyBlobHead(std::span<const BYTE> blob);

// The public key of `blob`, a PUBLICKEYBLOB or PRIVATEKEYBLOB: its modulus and exponent alone,
// so a private blob's other numbers are neither read nor checked. Fails as ReadRsaKeyBlobHead.
[[nodiscard]] PkeyPtr ReadRsaKeyBlobPublicKey(std::span<const BYTE> blob);

// The key of `blob`, which may be longer than the key needs. Another blob type fails with
// NTE_BAD_TYPE, another version with NTE_BAD_VER, another algorithm than RSA with NTE_BAD_ALGID;
// a blob too short for its key, the wrong magic, a key length that is not a multiple of 16 within
// 512 to 16384 bits, a zero public exponent, or factors whose product is not the modulus fail
// with NTE_BAD_DATA.
[[nodiscard]] RsaKeyBlob ReadRsaKeyBlob(std::span<const BYTE> blob);

// The bitlen of the blobs of `key`: its modulus length. A key that is not RSA, or whose length a
// blob cannot carry, fails with NTE_BAD_KEY.
[[nodiscard]] DWORD RsaKeyBlobBits(const EVP_PKEY* key);

// Write the blobs of `key` to `out`, which holds RsaPublicKeyBlobSize or RsaPrivateKeyBlobSize of
// RsaKeyBlobBits(key) bytes (NTE_BAD_LEN otherwise). A key without private components, more than
// two factors, a component wider than its field or a public exponent wider than 32 bits fails
// with NTE_BAD_KEY; `algorithm` other than CALG_RSA_KEYX or CALG_RSA_SIGN with NTE_BAD_ALGID. A
// failure leaves no part of the key in `out`.
void WriteRsaPublicKeyBlob(const EVP_PKEY* key, ALG_ID algorithm, std::span<BYTE> out);
void WriteRsaPrivateKeyBlob(const EVP_PKEY* key, ALG_ID algorithm, std::span<BYTE> out);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_RSA_KEY_BLOB_H
