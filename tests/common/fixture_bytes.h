// A fixture file's bytes, read whole: the one reader of binary fixtures for every test.
#ifndef QLSIGN_TESTS_COMMON_FIXTURE_BYTES_H
#define QLSIGN_TESTS_COMMON_FIXTURE_BYTES_H

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qlsign::test {

// The bytes of `relativePath` below the fixtures folder; a file that cannot be read fails the
// test that asked (and gives no bytes), so a missing fixture never passes as an empty input.
inline std::vector<std::uint8_t> FixtureBytes(const std::string& relativePath) {
  std::ifstream file(std::string(QLSIGN_FIXTURES_DIR) + "/" + relativePath, std::ios::binary);
  if (!file) {
    ADD_FAILURE() << "no fixture " << relativePath;
    return {};
  }
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file),
                                   std::istreambuf_iterator<char>());
}

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_COMMON_FIXTURE_BYTES_H
