// The data every signed message and bare signature of the fixtures was made over.
#ifndef QLSIGN_TESTS_FUZZ_FIXTURE_DATA_H
#define QLSIGN_TESTS_FUZZ_FIXTURE_DATA_H

#include <cstdint>

namespace qlsign::fuzz {

inline constexpr std::uint8_t kFixtureData[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'};

}  // namespace qlsign::fuzz

#endif  // QLSIGN_TESTS_FUZZ_FIXTURE_DATA_H
