// BER brought to DER: indefinite lengths made definite, chunked OCTET STRINGs joined, and nothing
// for bytes that are DER already or no BER at all (their DER reading then says why).
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "openssl/der_from_ber.h"

namespace cryptoapi {
namespace {

using Bytes = std::vector<BYTE>;

struct BerCase {
  const char* what;
  Bytes ber;
  std::optional<Bytes> der;
};

TEST(DerFromBer, GivesTheDerFormOrNothing) {
  const BerCase cases[] = {
      {"indefinite SEQUENCE",
       {0x30, 0x80, 0x02, 0x01, 0x05, 0x00, 0x00},
       Bytes{0x30, 0x03, 0x02, 0x01, 0x05}},
      {"chunked OCTET STRING",
       {0x24, 0x80, 0x04, 0x02, 'a', 'b', 0x04, 0x01, 'c', 0x00, 0x00},
       Bytes{0x04, 0x03, 'a', 'b', 'c'}},
      {"chunks of chunks, definite outside",
       {0x24, 0x09, 0x24, 0x80, 0x04, 0x01, 'a', 0x00, 0x00, 0x04, 0x00},
       Bytes{0x04, 0x01, 'a'}},
      {"explicit tag around chunks",
       {0xA0, 0x80, 0x24, 0x80, 0x04, 0x01, 'x', 0x00, 0x00, 0x00, 0x00},
       Bytes{0xA0, 0x03, 0x04, 0x01, 'x'}},
      {"bytes after the element are left", {0x30, 0x80, 0x00, 0x00, 0xFF}, Bytes{0x30, 0x00}},
      {"DER already", {0x30, 0x03, 0x02, 0x01, 0x05}, std::nullopt},
      {"no end of contents", {0x30, 0x80, 0x02, 0x01, 0x05}, std::nullopt},
      {"a chunk that is no OCTET STRING", {0x24, 0x80, 0x0C, 0x01, 'a', 0x00, 0x00}, std::nullopt},
      {"a primitive element of indefinite length", {0x04, 0x80, 'a', 0x00, 0x00}, std::nullopt},
      {"a length beyond the bytes", {0x30, 0x80, 0x04, 0x05, 'a', 0x00, 0x00}, std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const BerCase& c : cases) {
    EXPECT_EQ(DerFromBer(c.ber), c.der) << c.what;
  }
}

// A long run of chunks reaches its three-octet length, with every byte in order.
TEST(DerFromBer, JoinsManyChunksInOrder) {
  Bytes ber = {0x30, 0x80, 0x24, 0x80};
  Bytes content;
  for (int chunk = 0; chunk < 1000; ++chunk) {
    ber.insert(ber.end(), {0x04, 0x64});
    for (int i = 0; i < 100; ++i) {
      const auto byte = static_cast<BYTE>(chunk * 7 + i);
      ber.push_back(byte);
      content.push_back(byte);
    }
  }
  ber.insert(ber.end(), {0x00, 0x00, 0x00, 0x00});
  Bytes der = {0x30, 0x83, 0x01, 0x86, 0xA5, 0x04, 0x83, 0x01, 0x86, 0xA0};
  der.insert(der.end(), content.begin(), content.end());
  EXPECT_EQ(DerFromBer(ber), der);
}

// Hostile nesting ends in a refusal, not in the stack's end.
TEST(DerFromBer, NestingDeeperThanAnyMessageIsRefused) {
  for (const int depth : {60, 100000}) {
    Bytes ber;
    for (int i = 0; i < depth; ++i) ber.insert(ber.end(), {0x30, 0x80});
    for (int i = 0; i < depth; ++i) ber.insert(ber.end(), {0x00, 0x00});
    EXPECT_EQ(DerFromBer(ber).has_value(), depth == 60) << depth;
  }
}

}  // namespace
}  // namespace cryptoapi
