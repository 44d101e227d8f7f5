// Entry points of the provider primitives: handles, hashing, ciphers, key generation and the
// signature PIN.
#include "QLSignCsp.h"

#include "frame/barrier.h"
#include "primitives/hash_operation.h"
#include "primitives/key_generation.h"
#include "primitives/provider_handles.h"
#include "primitives/signature_pin.h"
#include "primitives/symmetric_cipher.h"

using qlsign::frame::Barrier;
namespace primitives = qlsign::primitives;

extern "C" {

// The lambda captures by reference, which holds because Barrier runs it before returning. The 0
// given to Barrier replaces the result only after an exception; a returned value passes through,
// so a throw and a returned 0 look alike to the caller.
CSP_API int32_t CSP_CALL CSP_CreatCSPProvHandle(CSP_HCRYPTPROV* providerOut) {
  return Barrier(0, [&] { return primitives::CreateProviderHandle(providerOut); });
}

// Arguments are not checked at this layer: a null `hashOut` or an unknown `algorithm` reaches the
// operation as given.
CSP_API int32_t CSP_CALL CSP_CreatCSPHashHandle(int32_t algorithm, CSP_HCRYPTPROV provider,
                                                CSP_HCRYPTHASH* hashOut) {
  return Barrier(0, [&] { return primitives::CreateHashHandle(algorithm, provider, hashOut); });
}

// An exception gives 1 here, not the 0 of the other entry points in this group, so the two destroy
// calls cannot share one test of the result.
CSP_API int32_t CSP_CALL CSP_DestroyCSPProvHandle(CSP_HCRYPTPROV provider) {
  return Barrier(1, [&] { return primitives::DestroyProviderHandle(provider); });
}

CSP_API int32_t CSP_CALL CSP_DestroyCSPHashHandle(CSP_HCRYPTHASH hash) {
  return Barrier(0, [&] { return primitives::DestroyHashHandle(hash); });
}

// The barrier replaces the result but undoes nothing: what was written to the outputs before an
// exception stays there.
CSP_API int32_t CSP_CALL CSP_HashOperation(CSP_HCRYPTHASH hash, const uint8_t* data,
                                           int32_t dataLen, int32_t finish, uint8_t* digestOut,
                                           CSP_DWORD* digestOutLen) {
  return Barrier(0, [&] {
    return primitives::HashOperation(hash, data, dataLen, finish, digestOut, digestOutLen);
  });
}

// Takes the same arguments in the same order as CSP_SymmetricDecrypt. The length goes out through
// a signed `int32_t`, unlike the CSP_DWORD of CSP_HashOperation and CSP_GenKey.
CSP_API int32_t CSP_CALL CSP_SymmetricEncrypt(CSP_HCRYPTPROV provider, const uint8_t* key,
                                              int32_t cipher, int32_t final, const uint8_t* data,
                                              int32_t dataLen, uint8_t* out, int32_t* outLen) {
  return Barrier(0, [&] {
    return primitives::SymmetricEncrypt(provider, key, cipher, final, data, dataLen, out, outLen);
  });
}

CSP_API int32_t CSP_CALL CSP_SymmetricDecrypt(CSP_HCRYPTPROV provider, const uint8_t* key,
                                              int32_t cipher, int32_t final, const uint8_t* data,
                                              int32_t dataLen, uint8_t* out, int32_t* outLen) {
  return Barrier(0, [&] {
    return primitives::SymmetricDecrypt(provider, key, cipher, final, data, dataLen, out, outLen);
  });
}

// Takes no provider handle, so the caller need not create one first.
CSP_API int32_t CSP_CALL CSP_GenKey(int32_t cipher, uint8_t* keyOut, CSP_DWORD* keyOutLen) {
  return Barrier(0, [&] { return primitives::GenKey(cipher, keyOut, keyOutLen); });
}

CSP_API int32_t CSP_CALL CSP_VerifyCertPin(const CSP_WCHAR* serial, const CSP_WCHAR* pin) {
  return Barrier(0, [&] { return primitives::VerifyCertPin(serial, pin); });
}

}  // extern "C"
