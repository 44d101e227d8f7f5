// Acquiring and releasing provider contexts without a key container.
#include <gtest/gtest.h>

#include "common/throw_away_platform_folder.h"
#include "platform_test_support.h"

namespace qlsign::test {
namespace {

// Acquires verification contexts from the platform and checks that each call either gives a usable
// context or fails with the expected error code. The rows of the parameterised suite go through
// AcquireTest, which asks for a context by provider name, type and flags and releases it at once
// when the call succeeds. The separate tests cover a null output, two contexts alive together, and
// what becomes of a handle once it is released.
struct AcquireCase {
  const char* label;
  LPCWSTR provider;
  DWORD type;
  DWORD flags;
  DWORD error;  // 0: the call succeeds
};

class AcquireTest : public ::testing::TestWithParam<AcquireCase> {};

// The error column picks the branch: 0 demands a nonzero handle that can be released, and another
// value demands a refusal with exactly that code.
TEST_P(AcquireTest, GivesAContextOrTheExpectedError) {
  const AcquireCase& c = GetParam();
  HCRYPTPROV provider = 0;
  // Cleared first, so that a refusal which sets no code shows up as 0 and cannot match a value
  // left by an earlier call.
  SetLastError(0);
  const BOOL acquired = CryptAcquireContextW(&provider, nullptr, c.provider, c.type, c.flags);
  if (c.error == 0) {
    ASSERT_TRUE(acquired) << "last error " << std::hex << GetLastError();
    EXPECT_NE(provider, HCRYPTPROV{0});
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
  } else {
    EXPECT_FALSE(acquired);
    EXPECT_EQ(GetLastError(), c.error) << std::hex << GetLastError();
  }
}

constexpr DWORD kVerify = CRYPT_VERIFYCONTEXT;

// The rows around the type limits separate two errors: 999 is in range but has no provider, while
// 0 and 1000 are outside the range. RsaAesAsFull and EnhancedAsAes name providers that exist but
// pair them with the other's type.
INSTANTIATE_TEST_SUITE_P(
    ProvidersAndTypes, AcquireTest,
    ::testing::Values(
        AcquireCase{"DefaultFull", nullptr, PROV_RSA_FULL, kVerify, 0},
        AcquireCase{"DefaultAes", nullptr, PROV_RSA_AES, kVerify, 0},
        AcquireCase{"DefaultAesSilent", nullptr, PROV_RSA_AES, kVerify | CRYPT_SILENT, 0},
        AcquireCase{"EmptyNameIsDefault", PLATFORM_TEXT(""), PROV_RSA_FULL, kVerify, 0},
        AcquireCase{"Base", MS_DEF_PROV_W, PROV_RSA_FULL, kVerify, 0},
        AcquireCase{"Strong", MS_STRONG_PROV_W, PROV_RSA_FULL, kVerify, 0},
        AcquireCase{"Enhanced", MS_ENHANCED_PROV_W, PROV_RSA_FULL, kVerify, 0},
        AcquireCase{"RsaAes", MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, kVerify, 0},
        AcquireCase{"RsaAesAsFull", MS_ENH_RSA_AES_PROV_W, PROV_RSA_FULL, kVerify,
                    static_cast<DWORD>(NTE_PROV_TYPE_NO_MATCH)},
        AcquireCase{"EnhancedAsAes", MS_ENHANCED_PROV_W, PROV_RSA_AES, kVerify,
                    static_cast<DWORD>(NTE_PROV_TYPE_NO_MATCH)},
        AcquireCase{"UnknownName", PLATFORM_TEXT("No Such Cryptographic Provider"), PROV_RSA_FULL,
                    kVerify, static_cast<DWORD>(NTE_KEYSET_NOT_DEF)},
        AcquireCase{"UndefinedType", nullptr, 999, kVerify,
                    static_cast<DWORD>(NTE_PROV_TYPE_NOT_DEF)},
        AcquireCase{"TypeZero", nullptr, 0, kVerify, static_cast<DWORD>(NTE_BAD_PROV_TYPE)},
        AcquireCase{"TypeOutOfRange", nullptr, 1000, kVerify,
                    static_cast<DWORD>(NTE_BAD_PROV_TYPE)}),
    [](const ::testing::TestParamInfo<AcquireCase>& info) { return info.param.label; });

TEST(AcquireContext, RefusesANullOutput) {
  EXPECT_FAILS_WITH(CryptAcquireContextW(nullptr, nullptr, nullptr, PROV_RSA_AES, kVerify),
                    ERROR_INVALID_PARAMETER);
}

TEST(AcquireContext, EachCallGivesItsOwnContext) {
  // Both owners live until the comparison, so the platform cannot hand the first handle's value
  // out again for the second.
  const ScopedHCRYPTPROV first = AcquireVerifyContext(PROV_RSA_AES);
  const ScopedHCRYPTPROV second = AcquireVerifyContext(PROV_RSA_AES);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.get(), second.get());
}

// The error code for a released handle is the implementation's; only the refusal is the
// platform's.
TEST(ReleaseContext, ReleasingTwiceFailsTheSecondTime) {
  // The handle stays raw because the test releases it by hand; an owner would release it once more
  // at the end of the scope.
  HCRYPTPROV provider = 0;
  ASSERT_TRUE(CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, kVerify));
  EXPECT_TRUE(CryptReleaseContext(provider, 0));
  EXPECT_FALSE(CryptReleaseContext(provider, 0));
}

TEST(ReleaseContext, ANonZeroFlagFailsButStillReleases) {
  HCRYPTPROV provider = 0;
  ASSERT_TRUE(CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, kVerify));
  EXPECT_FAILS_WITH(CryptReleaseContext(provider, 1), NTE_BAD_FLAGS);
  // This call passes no flag, so its failure shows that the refused call above had already
  // released the context.
  EXPECT_FALSE(CryptReleaseContext(provider, 0));
}

}  // namespace
}  // namespace qlsign::test
