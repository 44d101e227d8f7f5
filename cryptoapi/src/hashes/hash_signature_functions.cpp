// CryptSignHashW and CryptVerifySignatureW: RSASSA-PKCS1-v1_5 signatures of a hash's value, made
// with a key of the container of the context the hash was made on, checked with any RSA key.
// Across the platform's calls a signature is least significant byte first.
#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "keys/asymmetric_key.h"
#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "hashes/hash_object.h"
#include "handles/parameter_output.h"
#include "handles/platform_error.h"
#include "handles/process_handles.h"
#include "keys/rsa_signature.h"
#include "keys/user_key.h"

namespace cryptoapi {

namespace {

// A description is hashed after the data, as the platform's providers still do for callers that
// give one: its UTF-16 code units, least significant byte first, without the terminator.
std::vector<BYTE> DescriptionBytes(LPCWSTR description) {
  std::vector<BYTE> bytes;
  for (LPCWSTR unit = description; unit != nullptr && *unit != 0; ++unit) {
    bytes.push_back(static_cast<BYTE>(*unit & 0xFF));
    bytes.push_back(static_cast<BYTE>(*unit >> 8));
  }
  return bytes;
}

void SignHash(HashObject& hash, DWORD spec, LPCWSTR description, BYTE* pbSignature,
              DWORD* pdwSigLen) {
  const std::shared_ptr<const AsymmetricKey> key = UserKey(hash.provider(), spec);
  Require(key != nullptr, NTE_NO_KEY);
  // The length is the modulus's: a size query neither opens the private key nor finishes the hash.
  const auto size = static_cast<DWORD>(RsaSignatureLength(key->key()));
  if (!HasRoomFor(size, pbSignature, pdwSigLen)) return;
  // Opened before the hash is finished, so that a token whose PIN is missing leaves the hash open.
  const DigestSigner signer = key->Signer(hash.provider().pin_prompt());
  const std::vector<BYTE> signature =
      signer.Sign(hash.digest(), hash.Value(DescriptionBytes(description)));
  std::reverse_copy(signature.begin(), signature.end(), pbSignature);
  *pdwSigLen = static_cast<DWORD>(signature.size());
}

void VerifyHash(HashObject& hash, std::span<const BYTE> signature, const AsymmetricKey& key,
                LPCWSTR description) {
  // Reversed into a copy: the caller's buffer is only read.
  const std::vector<BYTE> most_significant_first(signature.rbegin(), signature.rend());
  const std::span<const BYTE> value = hash.Value(DescriptionBytes(description));
  Require(VerifyDigest(key.key(), hash.digest(), value, most_significant_first), NTE_BAD_SIGNATURE);
}

}  // namespace

}  // namespace cryptoapi

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API BOOL WINAPI CryptSignHashW(HCRYPTHASH hHash, DWORD dwKeySpec, LPCWSTR szDescription,
                                         DWORD dwFlags, BYTE* pbSignature, DWORD* pdwSigLen) {
  return RunEntryPoint([&] {
    const std::shared_ptr<HashObject> hash = LookUpHandle<HashObject>(hHash);
    Require(pdwSigLen != nullptr, ERROR_INVALID_PARAMETER);
    // Neither the signature without the DigestInfo nor the ANSI X9.31 format is served.
    Require(dwFlags == 0, NTE_BAD_FLAGS);
    SignHash(*hash, dwKeySpec, szDescription, pbSignature, pdwSigLen);
  });
}

CRYPTOAPI_API BOOL WINAPI CryptVerifySignatureW(HCRYPTHASH hHash, const BYTE* pbSignature,
                                                DWORD dwSigLen, HCRYPTKEY hPubKey,
                                                LPCWSTR szDescription, DWORD dwFlags) {
  return RunEntryPoint([&] {
    const std::shared_ptr<HashObject> hash = LookUpHandle<HashObject>(hHash);
    const std::shared_ptr<AsymmetricKey> key = LookUpHandle<AsymmetricKey>(hPubKey);
    Require(pbSignature != nullptr, ERROR_INVALID_PARAMETER);
    Require(dwFlags == 0, NTE_BAD_FLAGS);
    VerifyHash(*hash, std::span<const BYTE>(pbSignature, dwSigLen), *key, szDescription);
  });
}

}  // extern "C"
