/*
 * Reduces a parsed PFX to one number, the largest iteration count it shows, and compares that with
 * the limit. The MAC, each safe and each readable shrouded bag report their own count, and
 * std::max carries the highest one upwards; counts are not added together. No password is used, so
 * an encrypted safe shows only its own algorithm, and key bags inside it need the X509_ALGOR
 * overload once they are decrypted.
 */
#include "pkcs12/pkcs12_iterations.h"

#include <algorithm>
#include <limits>
#include <memory>

#include <openssl/asn1t.h>
#include <openssl/evp.h>

#include "cryptoapi/administration.h"
#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "openssl/openssl_owners.h"

namespace cryptoapi {

namespace {

// As the largest 64-bit value it survives each std::max on the way up, so an unreadable count
// cannot be hidden by a smaller one.
constexpr std::uint64_t kTooMany = std::numeric_limits<std::uint64_t>::max();
// Deeper nesting of safe contents than any tool writes is not walked; OpenSSL's decoder refuses
// far less already.
constexpr int kDeepestBags = 64;

// An INTEGER of a parameter block; an absent one is 1, as the KDFs read it.
std::uint64_t CountOf(const ASN1_INTEGER* value) {
  if (value == nullptr) return 1;
  std::uint64_t count = 0;
  return ASN1_INTEGER_get_uint64(&count, value) == 1 ? count : kTooMany;
}

template <class Params, void (*Free)(Params*)>
OpenSslPtr<Params, Free> Unpack(const ASN1_ITEM* item, const ASN1_TYPE* parameter) {
  // Null comes back both for an absent parameter and for one that is not a decodable sequence, so
  // callers need a single test. Otherwise the result owns the decoded structure and frees it with
  // Free.
  return OpenSslPtr<Params, Free>(
      parameter == nullptr ? nullptr
                           : static_cast<Params*>(ASN1_TYPE_unpack_sequence(item, parameter)));
}

std::uint64_t ScryptWork(const ASN1_TYPE* parameter) {
  const auto scrypt =
      Unpack<SCRYPT_PARAMS, SCRYPT_PARAMS_free>(ASN1_ITEM_rptr(SCRYPT_PARAMS), parameter);
  if (scrypt == nullptr) return 0;
  std::uint64_t work = 1;
  for (const ASN1_INTEGER* factor :
       {scrypt->costParameter, scrypt->blockSize, scrypt->parallelizationParameter}) {
    const std::uint64_t count = CountOf(factor);
    // Dividing first detects overflow before the product can wrap, and the zero test keeps the
    // division valid. N=16384, r=8, p=1 gives 131072; a product of 2^63 followed by a factor of 4
    // exceeds kTooMany / 4 and returns kTooMany.
    if (count != 0 && work > kTooMany / count) return kTooMany;
    work *= count;
  }
  return work;
}

// Parameters that do not decode cost nothing here: the derivation itself refuses them.
std::uint64_t Pbes2Iterations(const ASN1_TYPE* parameter) {
  const auto pbes2 = Unpack<PBE2PARAM, PBE2PARAM_free>(ASN1_ITEM_rptr(PBE2PARAM), parameter);
  if (pbes2 == nullptr || pbes2->keyfunc == nullptr) return 0;
  const ASN1_TYPE* kdf_parameter = pbes2->keyfunc->parameter;
  switch (OBJ_obj2nid(pbes2->keyfunc->algorithm)) {
    case NID_id_pbkdf2: {
      const auto pbkdf2 =
          Unpack<PBKDF2PARAM, PBKDF2PARAM_free>(ASN1_ITEM_rptr(PBKDF2PARAM), kdf_parameter);
      return pbkdf2 == nullptr ? 0 : CountOf(pbkdf2->iter);
    }
    case NID_id_scrypt:
      return ScryptWork(kdf_parameter);
    default:
      return 0;
  }
}

std::uint64_t AlgorithmIterations(const X509_ALGOR* algorithm) {
  if (algorithm == nullptr) return 0;
  // PBES2 holds its count one level deeper, in the parameters of its key derivation function, so
  // it must branch off before the PBEPARAM decoding.
  if (OBJ_obj2nid(algorithm->algorithm) == NID_pbes2) return Pbes2Iterations(algorithm->parameter);
  // The PKCS #5 v1.5 and PKCS #12 schemes share PBEParameter.
  const auto pbe = Unpack<PBEPARAM, PBEPARAM_free>(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter);
  return pbe == nullptr ? 0 : CountOf(pbe->iter);
}

// Nested bags count like their siblings: a key bag with 2048 beside a nested one with 100000
// yields 100000. A null stack has size -1 in OpenSSL, so it yields 0.
std::uint64_t BagsIterations(const STACK_OF(PKCS12_SAFEBAG) * bags, int depth) {
  std::uint64_t most = 0;
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_pkcs8ShroudedKeyBag: {
        const X509_ALGOR* algorithm = nullptr;
        X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
        most = std::max(most, AlgorithmIterations(algorithm));
        break;
      }
      case NID_safeContentsBag:
        if (depth < kDeepestBags) {
          most = std::max(most, BagsIterations(PKCS12_SAFEBAG_get0_safes(bag), depth + 1));
        }
        break;
      default:
        break;
    }
  }
  return most;
}

std::uint64_t SafeIterations(PKCS7* safe) {
  if (PKCS7_type_is_data(safe)) {
    const SafeBagStackPtr bags(PKCS12_unpack_p7data(safe));
    return bags == nullptr ? 0 : BagsIterations(bags.get(), 0);
  }
  // The content is a union, so d.encrypted may be read only after the type test.
  if (PKCS7_type_is_encrypted(safe) && safe->d.encrypted != nullptr &&
      safe->d.encrypted->enc_data != nullptr) {
    return AlgorithmIterations(safe->d.encrypted->enc_data->algorithm);
  }
  return 0;
}

std::uint64_t MacIterations(PKCS12& pfx) {
  // Without a MAC there is nothing to derive, hence 0 and not the 1 that CountOf gives for a null
  // count.
  if (PKCS12_mac_present(&pfx) != 1) return 0;
  const ASN1_INTEGER* iterations = nullptr;
  PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, &pfx);
  return CountOf(iterations);
}

}  // namespace

std::uint64_t MostPfxIterations(PKCS12& pfx) {
  std::uint64_t most = MacIterations(pfx);
  const Pkcs7StackPtr safes(PKCS12_unpack_authsafes(&pfx));
  for (int i = 0; safes != nullptr && i < sk_PKCS7_num(safes.get()); ++i) {
    most = std::max(most, SafeIterations(sk_PKCS7_value(safes.get(), i)));
  }
  return most;
}

void RequireBoundedIterations(PKCS12& pfx) {
  // The bound is inclusive: a count equal to it passes.
  Require(MostPfxIterations(pfx) <= QLSIGN_PFX_MAX_ITERATIONS, CRYPT_E_BAD_ENCODE);
}

void RequireBoundedIterations(const X509_ALGOR* algorithm) {
  Require(AlgorithmIterations(algorithm) <= QLSIGN_PFX_MAX_ITERATIONS, CRYPT_E_BAD_ENCODE);
}

}  // namespace cryptoapi
