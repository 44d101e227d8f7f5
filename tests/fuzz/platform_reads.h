// Runs one of the platform's readers. Its documented failure is a PlatformError; anything else
// escaping is a finding, and reaches libFuzzer as an uncaught exception.
#ifndef QLSIGN_TESTS_FUZZ_PLATFORM_READS_H
#define QLSIGN_TESTS_FUZZ_PLATFORM_READS_H

#include <optional>
#include <type_traits>

#include "handles/platform_error.h"

namespace qlsign::fuzz {

template <class Read>
std::optional<std::invoke_result_t<Read>> Tried(Read&& read) {
  try {
    return read();
  } catch (const cryptoapi::PlatformError&) {
    return std::nullopt;
  }
}

}  // namespace qlsign::fuzz

#endif  // QLSIGN_TESTS_FUZZ_PLATFORM_READS_H
