// The platform's files end with a SHA-1 of their body, which a mutated input almost never
// matches. The first byte of an input picks the bytes a reader gets: odd, the rest of the input
// with a fresh checksum appended (so the fuzzer explores the body); even, the rest as it stands
// (so the checksum check itself is fuzzed too).
#ifndef QLSIGN_TESTS_FUZZ_CHECKSUMMED_INPUT_H
#define QLSIGN_TESTS_FUZZ_CHECKSUMMED_INPUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/file_checksum.h"

namespace qlsign::fuzz {

inline std::vector<BYTE> FileBytes(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  std::vector<BYTE> bytes(data + 1, data + size);
  if ((data[0] & 1) != 0) {
    bytes.reserve(bytes.size() + cryptoapi::kFileChecksumSize);
    cryptoapi::AppendFileChecksum(bytes);
  }
  return bytes;
}

}  // namespace qlsign::fuzz

#endif  // QLSIGN_TESTS_FUZZ_CHECKSUMMED_INPUT_H
