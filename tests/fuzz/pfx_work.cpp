/*
 * Decodes a PFX with OpenSSL and adds up the iteration counts it finds, running no derivation
 * itself. The walk takes the MAC first, then the parts of the authenticated safe. A plain part is
 * searched bag by bag, nested lists included, while an encrypted part yields just the count of its
 * own algorithm. Both routes end in the same reading of an algorithm identifier, where a parameter
 * block that does not decode adds 0.
 */
#include "pfx_work.h"

#include <algorithm>
#include <limits>
#include <memory>

#include <openssl/asn1t.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace qlsign::fuzz {

namespace {

// A quarter of the range leaves room for the doubled MAC count: 2 * kTooMuch is about half the
// largest value, so it cannot wrap.
constexpr std::uint64_t kTooMuch = std::numeric_limits<std::uint64_t>::max() / 4;

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* object) const noexcept { Free(object); }
};

// pop_free releases the elements along with the stack; freeing the stack alone would leak each
// bag.
void FreeSafeBags(STACK_OF(PKCS12_SAFEBAG) * bags) {
  sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
}
void FreeSafes(STACK_OF(PKCS7) * safes) {
  sk_PKCS7_pop_free(safes, PKCS7_free);
}

// An INTEGER of a parameter block; an absent one counts as 1, as the KDFs read it.
std::uint64_t CountOf(const ASN1_INTEGER* value) {
  if (value == nullptr) return 1;
  std::uint64_t count = 0;
  // The conversion fails for a negative value or one wider than 64 bits, and such a count is then
  // taken as too high instead of as 0.
  if (ASN1_INTEGER_get_uint64(&count, value) != 1) return kTooMuch;
  return std::min(count, kTooMuch);
}

// The result is a decoded structure of its own, owned by the caller. It is null when the parameter
// is absent, is not a SEQUENCE or does not decode as Params.
template <class Params, void (*Free)(Params*)>
std::unique_ptr<Params, Deleter<Params, Free>> Unpack(const ASN1_ITEM* item,
                                                      const ASN1_TYPE* parameter) {
  return std::unique_ptr<Params, Deleter<Params, Free>>(
      parameter == nullptr ? nullptr
                           : static_cast<Params*>(ASN1_TYPE_unpack_sequence(item, parameter)));
}

std::uint64_t Pbes2Iterations(const ASN1_TYPE* parameter) {
  const auto pbes2 = Unpack<PBE2PARAM, PBE2PARAM_free>(ASN1_ITEM_rptr(PBE2PARAM), parameter);
  if (pbes2 == nullptr || pbes2->keyfunc == nullptr) return 0;
  // Borrowed from pbes2, so it can be read only while pbes2 lives.
  const ASN1_TYPE* kdf_parameter = pbes2->keyfunc->parameter;
  switch (OBJ_obj2nid(pbes2->keyfunc->algorithm)) {
    case NID_id_pbkdf2: {
      const auto pbkdf2 =
          Unpack<PBKDF2PARAM, PBKDF2PARAM_free>(ASN1_ITEM_rptr(PBKDF2PARAM), kdf_parameter);
      return pbkdf2 == nullptr ? 0 : CountOf(pbkdf2->iter);
    }
    case NID_id_scrypt: {
      const auto scrypt =
          Unpack<SCRYPT_PARAMS, SCRYPT_PARAMS_free>(ASN1_ITEM_rptr(SCRYPT_PARAMS), kdf_parameter);
      if (scrypt == nullptr) return 0;
      // Its work grows with N·r·p (each a block mix of r 128-byte blocks).
      const std::uint64_t n = CountOf(scrypt->costParameter);
      const std::uint64_t r = CountOf(scrypt->blockSize);
      const std::uint64_t p = CountOf(scrypt->parallelizationParameter);
      if (n >= kTooMuch / 64 || r >= 64 || p >= 64) return kTooMuch;
      return n * r * p;
    }
    default:
      return 0;
  }
}

std::uint64_t AlgorithmIterations(const X509_ALGOR* algorithm) {
  if (algorithm == nullptr) return 0;
  if (OBJ_obj2nid(algorithm->algorithm) == NID_pbes2) return Pbes2Iterations(algorithm->parameter);
  // The PKCS #5 v1.5 and PKCS #12 schemes share PBEParameter.
  const auto pbe = Unpack<PBEPARAM, PBEPARAM_free>(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter);
  return pbe == nullptr ? 0 : CountOf(pbe->iter);
}

std::uint64_t BagsIterations(const STACK_OF(PKCS12_SAFEBAG) * bags, int depth) {
  std::uint64_t sum = 0;
  // A null stack has a count of -1, so the loop is skipped and the sum stays 0.
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags) && sum < kTooMuch; ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_pkcs8ShroudedKeyBag: {
        const X509_ALGOR* algorithm = nullptr;
        X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
        sum += AlgorithmIterations(algorithm);
        break;
      }
      case NID_safeContentsBag:
        // Nesting deeper than the decoder's own limit allows is not decoded at all.
        if (depth < 64) sum += BagsIterations(PKCS12_SAFEBAG_get0_safes(bag), depth + 1);
        break;
      default:
        break;
    }
  }
  return sum;
}

std::uint64_t SafeIterations(PKCS7* safe) {
  if (PKCS7_type_is_data(safe)) {
    const std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), Deleter<STACK_OF(PKCS12_SAFEBAG), FreeSafeBags>>
        bags(PKCS12_unpack_p7data(safe));
    return bags == nullptr ? 0 : BagsIterations(bags.get(), 0);
  }
  // d is a union, so the type has to be checked before d.encrypted is read.
  if (PKCS7_type_is_encrypted(safe) && safe->d.encrypted != nullptr &&
      safe->d.encrypted->enc_data != nullptr) {
    return AlgorithmIterations(safe->d.encrypted->enc_data->algorithm);
  }
  return 0;
}

}  // namespace

std::uint64_t PfxDerivationIterations(std::span<const std::uint8_t> pfx) {
  const unsigned char* cursor = pfx.data();
  // d2i moves the pointer it is given, hence the separate cursor.
  const std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>> file(
      d2i_PKCS12(nullptr, &cursor, static_cast<long>(pfx.size())));
  if (file == nullptr) return 0;

  std::uint64_t sum = 0;
  if (PKCS12_mac_present(file.get()) == 1) {
    const ASN1_INTEGER* iterations = nullptr;
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, file.get());
    // For example, a MAC, an encrypted part and a plain part's shrouded key, each of 2048
    // iterations, give 4096 + 2048 + 2048 = 8192.
    sum += 2 * CountOf(iterations);
  }
  const std::unique_ptr<STACK_OF(PKCS7), Deleter<STACK_OF(PKCS7), FreeSafes>> safes(
      PKCS12_unpack_authsafes(file.get()));
  // If the authenticated safe does not unpack, the MAC's share is still returned.
  for (int i = 0; safes != nullptr && i < sk_PKCS7_num(safes.get()) && sum < kTooMuch; ++i) {
    sum += SafeIterations(sk_PKCS7_value(safes.get(), i));
  }
  return sum;
}

}  // namespace qlsign::fuzz
