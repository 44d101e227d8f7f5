// The key-derivation work a PKCS #12 file asks for: the iteration counts of its MAC and of its
// password-based encryptions, which a hostile file sets as high as it likes. They are read before
// any derivation starts, and a count above QLSIGN_PFX_MAX_ITERATIONS refuses the file, so that
// opening one stays a matter of seconds at most.
#ifndef CRYPTOAPI_SRC_PKCS12_ITERATIONS_H
#define CRYPTOAPI_SRC_PKCS12_ITERATIONS_H

#include <cstdint>

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace cryptoapi {

// The largest iteration count of the derivations that `pfx` shows without a password: its MAC,
// each encrypted part of the authenticated safe, and each shrouded key bag of a plain part (nested
// bags too). scrypt counts its N·r·p. An absent count is 1; one that does not fit or is negative,
// the largest value.
[[nodiscard]] std::uint64_t MostPfxIterations(PKCS12& pfx);

// Throws PlatformError(CRYPT_E_BAD_ENCODE) when `pfx` shows a count above the bound.
void RequireBoundedIterations(PKCS12& pfx);

// The same for one derivation, checked again where a key bag comes out of an encrypted part.
void RequireBoundedIterations(const X509_ALGOR* algorithm);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PKCS12_ITERATIONS_H
