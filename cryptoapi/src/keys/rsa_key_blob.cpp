#include "keys/rsa_key_blob.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/params.h>

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

constexpr std::size_t kTypeOffset = 0;
constexpr std::size_t kVersionOffset = 1;
constexpr std::size_t kAlgorithmOffset = 4;
constexpr std::size_t kMagicOffset = 8;
constexpr std::size_t kBitsOffset = 12;
constexpr std::size_t kPublicExponentOffset = 16;
constexpr std::size_t kPublicExponentSize = 4;

// The numbers after RSAPUBKEY in their order, each as wide as `halves` times bitlen/16 bytes.
struct Field {
  const char* name;
  DWORD halves;
};
constexpr Field kModulus{OSSL_PKEY_PARAM_RSA_N, 2};
constexpr std::array<Field, 7> kPrivateFields{{
    kModulus,
    {OSSL_PKEY_PARAM_RSA_FACTOR1, 1},
    {OSSL_PKEY_PARAM_RSA_FACTOR2, 1},
    {OSSL_PKEY_PARAM_RSA_EXPONENT1, 1},
    {OSSL_PKEY_PARAM_RSA_EXPONENT2, 1},
    {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, 1},
    {OSSL_PKEY_PARAM_RSA_D, 2},
}};

DWORD ReadLittleEndian32(std::span<const BYTE> bytes, std::size_t offset) noexcept {
  return DWORD{bytes[offset]} | DWORD{bytes[offset + 1]} << 8 | DWORD{bytes[offset + 2]} << 16 |
         DWORD{bytes[offset + 3]} << 24;
}

void WriteLittleEndian32(std::span<BYTE> bytes, std::size_t offset, DWORD value) noexcept {
  for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<BYTE>(value >> (8 * i));
}

bool IsRsaAlgorithm(ALG_ID algorithm) noexcept {
  return algorithm == CALG_RSA_KEYX || algorithm == CALG_RSA_SIGN;
}

bool IsBlobBits(DWORD bits) noexcept {
  return bits % kRsaBitsStep == 0 && bits >= kRsaMinimumBits && bits <= kRsaMaximumBits;
}

DWORD FieldSize(const Field& field, DWORD bits) noexcept {
  return field.halves * (bits / 16);
}

DWORD MagicOf(BYTE type) noexcept {
  return type == PRIVATEKEYBLOB ? kRsaPrivateMagic : kRsaPublicMagic;
}

DWORD BlobSize(BYTE type, DWORD bits) noexcept {
  return type == PRIVATEKEYBLOB ? RsaPrivateKeyBlobSize(bits) : RsaPublicKeyBlobSize(bits);
}

SecretBignumPtr NumberOf(std::span<const BYTE> little_endian) {
  SecretBignumPtr number(
      BN_lebin2bn(little_endian.data(), static_cast<int>(little_endian.size()), nullptr));
  Require(number != nullptr, NTE_NO_MEMORY);
  return number;
}

// OpenSSL takes the factors as given; a damaged blob is caught here instead of signing wrongly.
void RequireFactorsOfModulus(std::span<const BYTE> modulus, std::span<const BYTE> prime1,
                             std::span<const BYTE> prime2) {
  const BignumContextPtr context(BN_CTX_new());
  const SecretBignumPtr product(BN_new());
  Require(context != nullptr && product != nullptr, NTE_NO_MEMORY);
  const SecretBignumPtr p = NumberOf(prime1);
  const SecretBignumPtr q = NumberOf(prime2);
  Require(BN_mul(product.get(), p.get(), q.get(), context.get()) == 1, NTE_NO_MEMORY);
  Require(BN_cmp(product.get(), NumberOf(modulus).get()) == 0, NTE_BAD_DATA);
}

void WriteHead(BYTE type, ALG_ID algorithm, DWORD bits, std::span<BYTE> out) noexcept {
  out[kTypeOffset] = type;
  out[kVersionOffset] = CUR_BLOB_VERSION;
  out[2] = 0;  // reserved
  out[3] = 0;
  WriteLittleEndian32(out, kAlgorithmOffset, algorithm);
  WriteLittleEndian32(out, kMagicOffset, MagicOf(type));
  WriteLittleEndian32(out, kBitsOffset, bits);
}

// Asks `key` for all its components at once, each written by OpenSSL straight into its field of
// `out` (in the host's byte order, zero-padded; one call, no copies of private numbers). The
// public exponent goes into the DWORD pubexp, so an exponent wider than 32 bits fails. A private
// blob also asks for a third factor, which it could not carry.
void WriteComponents(const EVP_PKEY* key, BYTE type, DWORD bits, std::span<const Field> fields,
                     std::span<BYTE> out) {
  std::array<OSSL_PARAM, kPrivateFields.size() + 3> parameters{};
  std::array<std::span<BYTE>, kPrivateFields.size() + 1> numbers{};
  std::size_t count = 0;
  numbers[count] = out.subspan(kPublicExponentOffset, kPublicExponentSize);
  parameters[count] =
      OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_RSA_E, numbers[count].data(), numbers[count].size());
  std::size_t offset = kRsaKeyBlobHeadSize;
  for (const Field& field : fields) {
    numbers[++count] = out.subspan(offset, FieldSize(field, bits));
    parameters[count] =
        OSSL_PARAM_construct_BN(field.name, numbers[count].data(), numbers[count].size());
    offset += FieldSize(field, bits);
  }
  const std::size_t numbers_count = ++count;
  if (type == PRIVATEKEYBLOB) {
    parameters[count++] = OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_RSA_FACTOR3, nullptr, 0);
  }
  parameters[count] = OSSL_PARAM_construct_end();

  ERR_set_mark();
  const bool answered = EVP_PKEY_get_params(key, parameters.data()) == 1;
  ERR_pop_to_mark();
  Require(answered, NTE_BAD_KEY);
  for (std::size_t i = 0; i < numbers_count; ++i) {
    Require(OSSL_PARAM_modified(&parameters[i]) == 1, NTE_BAD_KEY);
    if constexpr (std::endian::native == std::endian::big) {
      std::reverse(numbers[i].begin(), numbers[i].end());
    }
  }
  Require(numbers_count == count || OSSL_PARAM_modified(&parameters[numbers_count]) == 0,
          NTE_BAD_KEY);
  Require(ReadLittleEndian32(out, kPublicExponentOffset) != 0, NTE_BAD_KEY);
}

// Writes the blob of `key` with `fields`; any failure leaves `out` zeroed, so no part of a
// private key stays behind in the caller's buffer.
void WriteBlob(const EVP_PKEY* key, BYTE type, ALG_ID algorithm, std::span<const Field> fields,
               std::span<BYTE> out) {
  try {
    Require(IsRsaAlgorithm(algorithm), NTE_BAD_ALGID);
    const DWORD bits = RsaKeyBlobBits(key);
    Require(out.size() >= BlobSize(type, bits), NTE_BAD_LEN);
    OPENSSL_cleanse(out.data(), BlobSize(type, bits));
    WriteHead(type, algorithm, bits, out);
    WriteComponents(key, type, bits, fields, out);
  } catch (...) {
    OPENSSL_cleanse(out.data(), out.size());
    throw;
  }
}

}  // namespace

RsaKeyBlobHead ReadRsaKeyBlobHead(std::span<const BYTE> blob) {
  Require(blob.size() >= kRsaKeyBlobHeadSize, NTE_BAD_DATA);
  const BYTE type = blob[kTypeOffset];
  Require(type == PUBLICKEYBLOB || type == PRIVATEKEYBLOB, NTE_BAD_TYPE);
  Require(blob[kVersionOffset] == CUR_BLOB_VERSION, NTE_BAD_VER);
  const ALG_ID algorithm = ReadLittleEndian32(blob, kAlgorithmOffset);
  Require(IsRsaAlgorithm(algorithm), NTE_BAD_ALGID);
  Require(ReadLittleEndian32(blob, kMagicOffset) == MagicOf(type), NTE_BAD_DATA);
  const DWORD bits = ReadLittleEndian32(blob, kBitsOffset);
  Require(IsBlobBits(bits), NTE_BAD_DATA);
  Require(ReadLittleEndian32(blob, kPublicExponentOffset) != 0, NTE_BAD_DATA);
  Require(blob.size() >= BlobSize(type, bits), NTE_BAD_DATA);
  return RsaKeyBlobHead{.type = type, .algorithm = algorithm, .bits = bits};
}

RsaKeyBlob ReadRsaKeyBlob(std::span<const BYTE> blob) {
  const auto [type, algorithm, bits] = ReadRsaKeyBlobHead(blob);
  // E is the DWORD pubexp itself: a little-endian number four bytes wide.
  std::vector<RsaComponent> components{
      {OSSL_PKEY_PARAM_RSA_E, blob.subspan(kPublicExponentOffset, kPublicExponentSize)}};
  const std::span<const Field> fields = type == PRIVATEKEYBLOB
                                            ? std::span<const Field>(kPrivateFields)
                                            : std::span<const Field>(&kModulus, 1);
  std::size_t offset = kRsaKeyBlobHeadSize;
  for (const Field& field : fields) {
    components.push_back({field.name, blob.subspan(offset, FieldSize(field, bits))});
    offset += FieldSize(field, bits);
  }
  if (type == PRIVATEKEYBLOB) {
    // The components so far: E, then N, P, Q, ... in the blob's order.
    RequireFactorsOfModulus(components[1].little_endian, components[2].little_endian,
                            components[3].little_endian);
  }
  return RsaKeyBlob{
      .type = type, .algorithm = algorithm, .bits = bits, .key = MakeRsaKey(components)};
}

PkeyPtr ReadRsaKeyBlobPublicKey(std::span<const BYTE> blob) {
  const DWORD bits = ReadRsaKeyBlobHead(blob).bits;
  // Both blob types begin with the exponent and the modulus, in the same places.
  const std::array<RsaComponent, 2> components{{
      {OSSL_PKEY_PARAM_RSA_E, blob.subspan(kPublicExponentOffset, kPublicExponentSize)},
      {kModulus.name, blob.subspan(kRsaKeyBlobHeadSize, FieldSize(kModulus, bits))},
  }};
  return MakeRsaKey(components);
}

DWORD RsaKeyBlobBits(const EVP_PKEY* key) {
  Require(key != nullptr && EVP_PKEY_is_a(key, "RSA") == 1, NTE_BAD_KEY);
  const int bits = EVP_PKEY_get_bits(key);
  Require(bits > 0 && IsBlobBits(static_cast<DWORD>(bits)), NTE_BAD_KEY);
  return static_cast<DWORD>(bits);
}

void WriteRsaPublicKeyBlob(const EVP_PKEY* key, ALG_ID algorithm, std::span<BYTE> out) {
  WriteBlob(key, PUBLICKEYBLOB, algorithm, std::span<const Field>(&kModulus, 1), out);
}

void WriteRsaPrivateKeyBlob(const EVP_PKEY* key, ALG_ID algorithm, std::span<BYTE> out) {
  WriteBlob(key, PRIVATEKEYBLOB, algorithm, kPrivateFields, out);
}

}  // namespace cryptoapi
