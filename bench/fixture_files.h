// The test fixtures that benchmarks read, from the folder the build names (QLSIGN_FIXTURES_DIR).
#ifndef QLSIGN_BENCH_FIXTURE_FILES_H
#define QLSIGN_BENCH_FIXTURE_FILES_H

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qlsign::bench {

// The whole file at `relative` under the fixtures folder ("pki/brixholt-sign-anna.cer"); empty
// when it is missing.
inline std::vector<unsigned char> ReadFixture(const std::string& relative) {
  std::ifstream file(std::string(QLSIGN_FIXTURES_DIR) + "/" + relative, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(file),
                                    std::istreambuf_iterator<char>());
}

}  // namespace qlsign::bench

#endif  // QLSIGN_BENCH_FIXTURE_FILES_H
