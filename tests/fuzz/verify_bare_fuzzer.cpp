// CSP_VerifyBareSignData over certificate bytes and signature bytes, for the data the test
// signatures were made over. Input: a 16-bit little-endian certificate length, the certificate,
// then the signature.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "QLSignCsp.h"
#include "fixture_data.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qlsign::fuzz::FuzzInput input(data, size);
  const std::vector<std::uint8_t> certificate = qlsign::fuzz::OwnCopy(input.Sized16());
  std::vector<std::uint8_t> signature = qlsign::fuzz::OwnCopy(input.Rest());
  if (signature.size() > INT32_MAX) return -1;

  const std::int32_t result =
      CSP_VerifyBareSignData(certificate.data(), static_cast<std::int32_t>(certificate.size()),
                             qlsign::fuzz::kFixtureData, sizeof qlsign::fuzz::kFixtureData,
                             signature.data(), static_cast<std::int32_t>(signature.size()));
  if (result != 0 && result != 1) __builtin_trap();
  // The signature is reversed in place, whatever the result.
  if (!std::equal(signature.rbegin(), signature.rend(), data + size - signature.size())) {
    __builtin_trap();
  }
  return 0;
}
