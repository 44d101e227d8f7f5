/*
 * One table ties each digest's dotted identifier to its OpenSSL objects and its hash algorithm.
 * Both lookups search it, by text or by encoded octets, and build their result through the same
 * helper, so they agree on what is served. The RSA check reads the same table, while the digest
 * functions work from the hash algorithm that a lookup returned.
 */
#include "messages/message_algorithms.h"

#include <algorithm>
#include <cstring>

#include <openssl/evp.h>
#include <openssl/objects.h>

#include "cryptoapi/error_codes.h"
#include "cryptoapi/message_services.h"
#include "cryptoapi/provider_services.h"
#include "openssl/openssl_owners.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

struct KnownDigest {
  const char* object_id;
  int nid;
  int rsa_signature_nid;
  ALG_ID hash;
};

// A digest added as a row here is at once found by both lookups and accepted by IsRsaSignatureFor
// in its RSA form.
constexpr KnownDigest kKnownDigests[] = {
    {szOID_OIWSEC_sha1, NID_sha1, NID_sha1WithRSAEncryption, CALG_SHA1},
    {szOID_RSA_MD5, NID_md5, NID_md5WithRSAEncryption, CALG_MD5},
    {szOID_NIST_sha256, NID_sha256, NID_sha256WithRSAEncryption, CALG_SHA_256},
    {szOID_NIST_sha384, NID_sha384, NID_sha384WithRSAEncryption, CALG_SHA_384},
    {szOID_NIST_sha512, NID_sha512, NID_sha512WithRSAEncryption, CALG_SHA_512},
};

MessageDigestAlgorithm AlgorithmOf(const KnownDigest& known) {
  return {known.nid, known.rsa_signature_nid, FindHashAlgorithm(known.hash)};
}

}  // namespace

MessageDigestAlgorithm FindMessageDigestAlgorithm(const char* object_id) {
  // strcmp needs a real string, so null is refused as an unknown algorithm first.
  Require(object_id != nullptr, CRYPT_E_UNKNOWN_ALGO);
  for (const KnownDigest& known : kKnownDigests) {
    if (std::strcmp(known.object_id, object_id) == 0) return AlgorithmOf(known);
  }
  throw PlatformError(CRYPT_E_UNKNOWN_ALGO);
}

MessageDigestAlgorithm FindMessageDigestAlgorithm(std::span<const BYTE> encoded_object_id) {
  for (const KnownDigest& known : kKnownDigests) {
    if (IsObject(encoded_object_id, known.nid)) return AlgorithmOf(known);
  }
  throw PlatformError(CRYPT_E_UNKNOWN_ALGO);
}

// Compares content octets only: a tag or length byte left in front makes the comparison fail.
bool IsObject(std::span<const BYTE> encoded_object_id, int nid) {
  // OpenSSL's table holds the content octets of every object it knows.
  const ASN1_OBJECT* object = OBJ_nid2obj(nid);
  const std::span<const BYTE> known(OBJ_get0_data(object), OBJ_length(object));
  return std::ranges::equal(encoded_object_id, known);
}

bool IsRsaSignatureFor(std::span<const BYTE> encoded_object_id,
                       const MessageDigestAlgorithm& algorithm) {
  // An identifier left empty or out is taken as RSA, as Windows takes it.
  if (encoded_object_id.empty() || IsObject(encoded_object_id, NID_rsaEncryption)) return true;
  // The <digest>WithRSAEncryption identifiers of every digest served: the signature is checked
  // over the signer's digest algorithm either way.
  return IsObject(encoded_object_id, algorithm.rsa_signature_nid) ||
         std::ranges::any_of(kKnownDigests, [&](const KnownDigest& known) {
           // A SHA-256 signer that names sha1WithRSAEncryption is therefore accepted here.
           return IsObject(encoded_object_id, known.rsa_signature_nid);
         });
}

std::vector<BYTE> DigestOf(const HashAlgorithm& algorithm,
                           std::span<const std::span<const BYTE>> pieces) {
  const DigestContextPtr context(EVP_MD_CTX_new());
  Require(context != nullptr && EVP_DigestInit_ex2(context.get(), algorithm.digest, nullptr) == 1,
          NTE_FAIL);
  // Feeding the pieces one after another avoids joining them in a buffer; with no pieces the
  // result is the digest of empty input.
  for (const std::span<const BYTE> piece : pieces) {
    Require(EVP_DigestUpdate(context.get(), piece.data(), piece.size()) == 1, NTE_FAIL);
  }
  // Final writes the whole digest without asking for the buffer's size, so the vector must have
  // its full length beforehand.
  std::vector<BYTE> value(static_cast<std::size_t>(EVP_MD_get_size(algorithm.digest)));
  Require(EVP_DigestFinal_ex(context.get(), value.data(), nullptr) == 1, NTE_FAIL);
  return value;
}

std::vector<BYTE> DigestOf(const HashAlgorithm& algorithm, std::span<const BYTE> bytes) {
  // The one-element span points at the parameter itself, which outlives the call.
  return DigestOf(algorithm, std::span<const std::span<const BYTE>>(&bytes, 1));
}

}  // namespace cryptoapi
