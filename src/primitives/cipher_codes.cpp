/*
 * Turns a cipher code into the platform's algorithm and key length.
 */
#include "primitives/cipher_codes.h"

namespace qlsign::primitives {

CipherParameters CipherParametersOf(std::int32_t cipher) noexcept {
  switch (cipher) {
    case kCipherDes:
      return {CALG_DES, 8};
    case kCipherAes128:
      return {CALG_AES_128, 16};
    default:
      // Callers test for length 0 before dividing by it.
      return {0, 0};
  }
}

}  // namespace qlsign::primitives
