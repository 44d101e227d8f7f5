// CSP_CSPVerifySignPKCS7 over the bytes of a signed message, against the content the test
// messages carry.
#include <cstddef>
#include <cstdint>

#include "QLSignCsp.h"
#include "fixture_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The export takes a 32-bit length.
  if (size > INT32_MAX) return -1;
  const std::int32_t result =
      CSP_CSPVerifySignPKCS7(qlsign::fuzz::kFixtureData, sizeof qlsign::fuzz::kFixtureData, data,
                             static_cast<std::int32_t>(size));
  // The export answers 1 (verified) or 0, nothing else.
  if (result != 0 && result != 1) __builtin_trap();
  return 0;
}
