// How much key derivation importing a PFX would cost: the iteration counts its MAC and its
// password-based encryptions name, which a hostile file sets as high as it likes. The fuzzer
// leaves out inputs above a bound, so a run measures parsing, not PBKDF2.
#ifndef QLSIGN_TESTS_FUZZ_PFX_WORK_H
#define QLSIGN_TESTS_FUZZ_PFX_WORK_H

#include <cstdint>
#include <span>

namespace qlsign::fuzz {

// The sum of the iterations of every derivation seen without decrypting anything: the MAC (once
// per password form tried, at most two), each encrypted part of the authenticated safe, and each
// shrouded key bag in a plain part (nested bags too). Shrouded keys inside encrypted parts are not
// seen; a mutated file reaches them only with ciphertext that still decrypts, which the seeds'
// own (2048 iterations) do. A PFX that does not decode costs 0; a count that does not fit, the
// largest value.
[[nodiscard]] std::uint64_t PfxDerivationIterations(std::span<const std::uint8_t> pfx);

}  // namespace qlsign::fuzz

#endif  // QLSIGN_TESTS_FUZZ_PFX_WORK_H
