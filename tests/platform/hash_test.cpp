// Hash objects: MD5, SHA-1 and SHA-2 values against the standards' test values, and the rules of
// fetching the value.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform_test_support.h"

namespace qlsign::test {
namespace {

// Feeds byte strings to CryptoAPI hash objects and compares values, sizes and error codes with
// known ones. The table rows run through HashVectorTest, which creates a hash with NewHash, passes
// each part to Feed and reads the result with Value as hex. Fetching the value closes a hash to
// further data, so every Feed that should count has to come before Value. The fixture holds the
// provider context its tests work in; tests about other contexts acquire their own or pass 0.
struct HashVector {
  const char* label;
  ALG_ID algorithm;
  // An empty list makes no CryptHashData call at all, while {""} makes one of length zero; both
  // must give the hash of the empty message.
  std::vector<std::string_view> parts;  // hashed one CryptHashData call each
  // Hex, two digits a byte: 32 digits for MD5, 128 for SHA-512.
  std::string_view value;
};

// RFC 1321 appendix A.5 (MD5) and RFC 3174 section 7.3 (SHA-1), whole and split.
const HashVector kHashVectors[] = {
    {"Md5Empty", CALG_MD5, {}, "d41d8cd98f00b204e9800998ecf8427e"},
    {"Md5EmptyPart", CALG_MD5, {""}, "d41d8cd98f00b204e9800998ecf8427e"},
    {"Md5Abc", CALG_MD5, {"abc"}, "900150983cd24fb0d6963f7d28e17f72"},
    {"Md5AbcSplit", CALG_MD5, {"a", "bc"}, "900150983cd24fb0d6963f7d28e17f72"},
    {"Md5MessageDigest", CALG_MD5, {"message ", "", "digest"}, "f96b697d7cb7938d525a2f31aaf161d0"},
    {"Sha1Empty", CALG_SHA1, {}, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"Sha1Abc", CALG_SHA1, {"abc"}, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"Sha1AbcSplit", CALG_SHA1, {"ab", "c"}, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"Sha1TwoBlocks",
     CALG_SHA1,
     {"abcdbcdecdefdefgefghfghighijhijki", "jkljklmklmnlmnomnopnopq"},
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    // FIPS 180-2 appendices B.1, D.1 and C.1: SHA-2, which PROV_RSA_AES serves.
    {"Sha256Empty",
     CALG_SHA_256,
     {},
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"Sha256AbcSplit",
     CALG_SHA_256,
     {"a", "bc"},
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"Sha384Abc",
     CALG_SHA_384,
     {"abc"},
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c82"
     "5a7"},
    {"Sha512Abc",
     CALG_SHA_512,
     {"abc"},
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fee"
     "bbd454d4423643ce80e2a9ac94fa54ca49f"},
};

// GoogleTest builds a new fixture object for each test, so no context is carried from one to the
// next. Hashes owned by a test's body are destroyed before provider_, the context they were made
// in.
class HashFixture : public ::testing::Test {
 protected:
  // The context is acquired when the member is initialised; a fatal failure here keeps the test
  // body from running without one.
  void SetUp() override { ASSERT_TRUE(provider_); }

  // A failed creation is recorded but doesn't end the test: the returned owner then holds 0, and
  // the calls that follow get that handle.
  ScopedHCRYPTHASH NewHash(ALG_ID algorithm) {
    HCRYPTHASH hash = 0;
    EXPECT_TRUE(CryptCreateHash(provider_.get(), algorithm, 0, 0, &hash))
        << "last error " << std::hex << GetLastError();
    return ScopedHCRYPTHASH(hash);
  }

  // Hands back the call's own result without checking it, so that a test can expect a refusal as
  // well as a success.
  static BOOL Feed(HCRYPTHASH hash, std::string_view part) {
    return CryptHashData(hash, reinterpret_cast<const BYTE*>(part.data()),
                         static_cast<DWORD>(part.size()), 0);
  }

  // 64 bytes hold the longest value used here, SHA-512's. The size goes in as the capacity and
  // comes back as the length, so a SHA-1 value returns 20 and gives 40 digits. It may be called
  // again on the same hash.
  static std::string Value(HCRYPTHASH hash) {
    std::array<BYTE, 64> value{};
    DWORD size = static_cast<DWORD>(value.size());
    EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value.data(), &size, 0));
    return ToHex(value.data(), size);
  }

  // The AES provider type is needed for the SHA-2 rows of the table.
  ScopedHCRYPTPROV provider_ = AcquireVerifyContext(PROV_RSA_AES);
};

class HashVectorTest : public HashFixture, public ::testing::WithParamInterface<HashVector> {};

TEST_P(HashVectorTest, GivesTheRfcValue) {
  const ScopedHCRYPTHASH hash = NewHash(GetParam().algorithm);
  // An empty list skips the loop, and the value is then fetched from a hash that was never fed.
  for (std::string_view part : GetParam().parts) EXPECT_TRUE(Feed(hash.get(), part));
  EXPECT_EQ(Value(hash.get()), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Rfc, HashVectorTest, ::testing::ValuesIn(kHashVectors),
                         [](const ::testing::TestParamInfo<HashVector>& info) {
                           // The label becomes the last part of the test's name, so it must be
                           // unique in the table and hold no spaces or punctuation.
                           return info.param.label;
                         });

TEST_F(HashFixture, ServesAlsoATypeOneContext) {
  const ScopedHCRYPTPROV full = AcquireVerifyContext(PROV_RSA_FULL);
  HCRYPTHASH hash = 0;
  ASSERT_TRUE(CryptCreateHash(full.get(), CALG_SHA1, 0, 0, &hash));
  // Takes over the raw handle, which the lines below go on using. Declared after the context, it
  // is destroyed before it.
  const ScopedHCRYPTHASH owner(hash);
  EXPECT_TRUE(Feed(hash, "abc"));
  EXPECT_EQ(Value(hash), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// The full-RSA providers serve MD5 and SHA-1 only; SHA-2 needs the AES type, as on Windows.
TEST(HashHandles, ATypeOneContextRefusesSha2) {
  const ScopedHCRYPTPROV full = AcquireVerifyContext(PROV_RSA_FULL);
  ASSERT_TRUE(full);
  for (const ALG_ID algorithm :
       {ALG_ID{CALG_SHA_256}, ALG_ID{CALG_SHA_384}, ALG_ID{CALG_SHA_512}}) {
    HCRYPTHASH hash = 0;
    // The loop expects the same error each time, so without the reset the code of one algorithm
    // could pass for that of the next.
    SetLastError(0);
    EXPECT_FALSE(CryptCreateHash(full.get(), algorithm, 0, 0, &hash)) << std::hex << algorithm;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_ALGID)) << std::hex << algorithm;
    EXPECT_EQ(hash, 0u);
  }
}

TEST_F(HashFixture, ReportsAlgorithmAndSize) {
  struct Case {
    ALG_ID algorithm;
    DWORD size;
  };
  for (const Case c : {Case{CALG_MD5, 16}, Case{CALG_SHA1, 20}}) {
    const ScopedHCRYPTHASH hash = NewHash(c.algorithm);
    DWORD value = 0;
    // Capacity on the way in, length on the way out. The first query must leave it at 4, since the
    // second passes it on as the capacity.
    DWORD length = sizeof value;
    EXPECT_TRUE(
        CryptGetHashParam(hash.get(), HP_ALGID, reinterpret_cast<BYTE*>(&value), &length, 0));
    EXPECT_EQ(value, c.algorithm);
    EXPECT_EQ(length, sizeof value);
    EXPECT_TRUE(
        CryptGetHashParam(hash.get(), HP_HASHSIZE, reinterpret_cast<BYTE*>(&value), &length, 0));
    EXPECT_EQ(value, c.size);
  }
}

// Whether the size query finishes the hash differs between implementations (Wine's does); the
// query followed by the fetch, as callers use them, gives the value either way.
TEST_F(HashFixture, SizeQueryThenFetchGivesTheValue) {
  const ScopedHCRYPTHASH hash = NewHash(CALG_SHA1);
  ASSERT_TRUE(Feed(hash.get(), "abc"));
  DWORD size = 0;
  EXPECT_TRUE(CryptGetHashParam(hash.get(), HP_HASHVAL, nullptr, &size, 0));
  EXPECT_EQ(size, 20u);
  std::array<BYTE, 20> value{};
  // The size from the query is passed on unchanged as the capacity, and it is exactly the array's
  // 20 bytes.
  EXPECT_TRUE(CryptGetHashParam(hash.get(), HP_HASHVAL, value.data(), &size, 0));
  EXPECT_EQ(ToHex(value.data(), size), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST_F(HashFixture, ShortBufferGivesMoreDataAndTheSize) {
  const ScopedHCRYPTHASH hash = NewHash(CALG_SHA1);
  // One byte short of SHA-1's 20. The 0xA5 filling shows that the refused call wrote nothing, not
  // even the part that would have fitted.
  std::array<BYTE, 19> value;
  value.fill(0xA5);
  DWORD size = static_cast<DWORD>(value.size());
  EXPECT_FAILS_WITH(CryptGetHashParam(hash.get(), HP_HASHVAL, value.data(), &size, 0),
                    ERROR_MORE_DATA);
  EXPECT_EQ(size, 20u);
  for (BYTE b : value) EXPECT_EQ(b, 0xA5);
}

TEST_F(HashFixture, TakesNoDataOnceTheValueWasFetched) {
  const ScopedHCRYPTHASH hash = NewHash(CALG_MD5);
  ASSERT_TRUE(Feed(hash.get(), "abc"));
  const std::string first = Value(hash.get());
  EXPECT_FAILS_WITH(Feed(hash.get(), "more"), NTE_BAD_HASH_STATE);
  // The refused data must leave no trace: the second fetch gives the same value as the first,
  // still that of "abc".
  EXPECT_EQ(Value(hash.get()), first);
  EXPECT_EQ(first, "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(HashFixture, RefusesAlgorithmZero) {
  HCRYPTHASH hash = 0;
  EXPECT_FAILS_WITH(CryptCreateHash(provider_.get(), 0, 0, 0, &hash), NTE_BAD_ALGID);
}

TEST_F(HashFixture, RefusesAnUnknownParameter) {
  const ScopedHCRYPTHASH hash = NewHash(CALG_MD5);
  DWORD value = 0;
  DWORD size = sizeof value;
  // The buffer is a full DWORD with its right size, which leaves the parameter number as the
  // reason for the refusal.
  EXPECT_FAILS_WITH(CryptGetHashParam(hash.get(), 0x77, reinterpret_cast<BYTE*>(&value), &size, 0),
                    NTE_BAD_TYPE);
}

// Needs no context, so it does without the fixture.
TEST(HashHandles, RefusesProviderZero) {
  HCRYPTHASH hash = 0;
  EXPECT_FAILS_WITH(CryptCreateHash(0, CALG_MD5, 0, 0, &hash), ERROR_INVALID_PARAMETER);
}

TEST_F(HashFixture, DestroyingTwiceFailsTheSecondTime) {
  // Kept as a raw handle because an owner would destroy it once more at the end of the test.
  HCRYPTHASH hash = 0;
  ASSERT_TRUE(CryptCreateHash(provider_.get(), CALG_MD5, 0, 0, &hash));
  EXPECT_TRUE(CryptDestroyHash(hash));
  EXPECT_FALSE(CryptDestroyHash(hash));
}

// Both hashes are fed before either is read, so state shared between them would mix "abc" with
// "message digest" and spoil at least one value.
TEST_F(HashFixture, TwoHashesAreIndependent) {
  const ScopedHCRYPTHASH first = NewHash(CALG_MD5);
  const ScopedHCRYPTHASH second = NewHash(CALG_MD5);
  ASSERT_TRUE(Feed(first.get(), "abc"));
  ASSERT_TRUE(Feed(second.get(), "message digest"));
  EXPECT_EQ(Value(first.get()), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Value(second.get()), "f96b697d7cb7938d525a2f31aaf161d0");
}

}  // namespace
}  // namespace qlsign::test
