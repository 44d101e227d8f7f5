// The key names found by encoding for the common attribute types against those of OpenSSL's
// object table, which every other type goes through.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "names/attribute_types.h"

namespace cryptoapi {
namespace {

std::string NameOrNone(const char* name) {
  return name != nullptr ? name : "(none)";
}

TEST(CommonKeyName, AgreesWithObjectTableOnEveryX520Type) {
  for (int arc = 0; arc < 128; ++arc) {
    const std::vector<BYTE> element = {0x06, 0x03, 0x55, 0x04, static_cast<BYTE>(arc)};
    SCOPED_TRACE("2.5.4." + std::to_string(arc));
    const char* common = CommonKeyName(element);
    // A type without a key name is left to the object table, which then has none either.
    if (common != nullptr) {
      EXPECT_EQ(NameOrNone(common), NameOrNone(AttributeType(element).key_name()));
    } else {
      EXPECT_EQ(AttributeType(element).key_name(), nullptr);
    }
  }
}

TEST(CommonKeyName, FindsTheTypesOutsideX520AndNothingElse) {
  const std::vector<BYTE> email = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                   0xF7, 0x0D, 0x01, 0x09, 0x01};
  const std::vector<BYTE> domain = {0x06, 0x0A, 0x09, 0x92, 0x26, 0x89,
                                    0x93, 0xF2, 0x2C, 0x64, 0x01, 0x19};
  EXPECT_EQ(NameOrNone(CommonKeyName(email)), NameOrNone(AttributeType(email).key_name()));
  EXPECT_EQ(NameOrNone(CommonKeyName(domain)), NameOrNone(AttributeType(domain).key_name()));
  // 2.5.4.3 with a longer length, a truncated one, and 2.5.4.3.1: not the common name.
  const std::array<std::vector<BYTE>, 4> others = {
      std::vector<BYTE>{0x06, 0x04, 0x55, 0x04, 0x03, 0x01},
      std::vector<BYTE>{0x06, 0x03, 0x55, 0x04},
      std::vector<BYTE>{0x06, 0x03, 0x55, 0x05, 0x03},
      std::vector<BYTE>{0x04, 0x03, 0x55, 0x04, 0x03},
  };
  for (const auto& element : others) EXPECT_EQ(CommonKeyName(element), nullptr);
}

}  // namespace
}  // namespace cryptoapi
