// Provider and hash handles and MD5 through the exports, as an application calls them.
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "QLSignCsp.h"
#include "platform/platform.h"

namespace {

// Outside ASCII, so it cannot be mistaken for a character of a digest text.
constexpr uint8_t kSentinel = 0xCC;

class ProviderFixture : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body, so the tests can rely on a live provider.
  void SetUp() override { ASSERT_EQ(CSP_CreatCSPProvHandle(&provider_), 1); }
  // Runs after the test body, where the tests destroy the hashes they made, so the provider goes
  // last.
  void TearDown() override { EXPECT_EQ(CSP_DestroyCSPProvHandle(provider_), 1); }

  // Passes 1, the algorithm number that gives MD5. The caller owns the handle and must destroy it
  // before TearDown. EXPECT is used because ASSERT cannot stand in a function that returns a
  // value.
  CSP_HCRYPTHASH NewMd5Hash() {
    CSP_HCRYPTHASH hash = 0;
    EXPECT_EQ(CSP_CreatCSPHashHandle(1, provider_, &hash), 1);
    return hash;
  }

  CSP_HCRYPTPROV provider_ = 0;
};

// The digest text of one finishing call after the given parts; the sentinel after the 32
// characters must survive.
struct Digest {
  int32_t result = 0;
  CSP_DWORD length = 0;
  std::string text;
  bool tailKept = false;
};

Digest Finish(CSP_HCRYPTHASH hash, std::string_view last) {
  // 32 digits and 8 further bytes, which show whether the export writes past the digest text.
  std::array<uint8_t, 40> out;
  out.fill(kSentinel);
  Digest digest;
  // An unlikely starting value, so that a length of 32 can only have come from the call.
  digest.length = 0xDEADBEEF;
  digest.result =
      CSP_HashOperation(hash, reinterpret_cast<const uint8_t*>(last.data()),
                        static_cast<int32_t>(last.size()), 1, out.data(), &digest.length);
  // Takes 32 bytes whatever the result was: the export's text needs no terminator, and a refused
  // call shows up as 32 sentinels.
  digest.text.assign(reinterpret_cast<const char*>(out.data()), 32);
  digest.tailKept = out[32] == kSentinel && out[39] == kSentinel;
  return digest;
}

// A data step with finish 0. It writes no digest, yet needs real output pointers, since the export
// refuses a null one even here.
int32_t Feed(CSP_HCRYPTHASH hash, std::string_view part) {
  uint8_t out[32];
  CSP_DWORD length = 0;
  return CSP_HashOperation(hash, reinterpret_cast<const uint8_t*>(part.data()),
                           static_cast<int32_t>(part.size()), 0, out, &length);
}

struct Md5Vector {
  std::string_view input;
  std::string_view digest;
};

// RFC 1321, appendix A.5.
constexpr Md5Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST_F(ProviderFixture, Rfc1321SuiteInOneFinishingCall) {
  for (const Md5Vector& vector : kRfc1321) {
    SCOPED_TRACE(std::string(vector.input));
    const CSP_HCRYPTHASH hash = NewMd5Hash();
    const Digest digest = Finish(hash, vector.input);
    EXPECT_EQ(digest.result, 1);
    EXPECT_EQ(digest.length, 32u);
    EXPECT_EQ(digest.text, vector.digest);
    EXPECT_TRUE(digest.tailKept);
    EXPECT_EQ(CSP_DestroyCSPHashHandle(hash), 1);
  }
}

TEST_F(ProviderFixture, Rfc1321SuiteSplitIntoParts) {
  for (const Md5Vector& vector : kRfc1321) {
    // Steps of 7 reach the end of an input only when its length is a multiple of 7. "message
    // digest" has 14 characters and is split at 0, 7 and 14; at 14 the finishing call gets no
    // data.
    for (size_t split = 0; split <= vector.input.size(); split += 7) {
      SCOPED_TRACE(std::string(vector.input) + " split at " + std::to_string(split));
      const CSP_HCRYPTHASH hash = NewMd5Hash();
      // The part before the split is fed in two steps: a split at 7 gives 3 characters, then 4,
      // then the rest. At 0 both steps are empty and must still succeed.
      EXPECT_EQ(Feed(hash, vector.input.substr(0, split / 2)), 1);
      EXPECT_EQ(Feed(hash, vector.input.substr(split / 2, split - split / 2)), 1);
      const Digest digest = Finish(hash, vector.input.substr(split));
      EXPECT_EQ(digest.result, 1);
      EXPECT_EQ(digest.text, vector.digest);
      EXPECT_EQ(CSP_DestroyCSPHashHandle(hash), 1);
    }
  }
}

TEST_F(ProviderFixture, GuardsRefuseBeforeAnythingIsHashedOrWritten) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  struct Case {
    const char* what;
    const uint8_t* data;
    int32_t dataLen;
    int32_t finish;
    bool nullDigestOut;
    bool nullDigestOutLen;
  };
  // Each row breaks one rule and keeps the others. The rows with null outputs use finish 0, so
  // they show that the outputs are checked even when no digest is due.
  const Case cases[] = {
      {"null data", nullptr, 3, 1, false, false},    {"null digestOut", abc, 3, 0, true, false},
      {"null digestOutLen", abc, 3, 0, false, true}, {"finish 2", abc, 3, 2, false, false},
      {"finish -1", abc, 3, -1, false, false},       {"negative dataLen", abc, -1, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CSP_HCRYPTHASH hash = NewMd5Hash();
    std::array<uint8_t, 32> out;
    out.fill(kSentinel);
    CSP_DWORD length = 7;
    EXPECT_EQ(
        CSP_HashOperation(hash, c.data, c.dataLen, c.finish, c.nullDigestOut ? nullptr : out.data(),
                          c.nullDigestOutLen ? nullptr : &length),
        0);
    // A refused call must leave the length alone as well as the buffer.
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(out[0], kSentinel);
    // Nothing was hashed: the digest is still that of "abc" alone.
    EXPECT_EQ(Finish(hash, "abc").text, "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(CSP_DestroyCSPHashHandle(hash), 1);
  }
}

TEST_F(ProviderFixture, FinishingWithoutMoreDataNeedsNonNullData) {
  const CSP_HCRYPTHASH hash = NewMd5Hash();
  EXPECT_EQ(Feed(hash, "abc"), 1);
  std::array<uint8_t, 32> out;
  out.fill(kSentinel);
  CSP_DWORD length = 0;
  // Null data is refused even with a length of 0. The refusal does not finish the hash: the next
  // call, with an empty but non-null text, still gives the digest of "abc".
  EXPECT_EQ(CSP_HashOperation(hash, nullptr, 0, 1, out.data(), &length), 0);
  EXPECT_EQ(out[0], kSentinel);
  EXPECT_EQ(Finish(hash, "").text, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(CSP_DestroyCSPHashHandle(hash), 1);
}

TEST_F(ProviderFixture, AFinishedHashRefusesDataButKeepsItsDigest) {
  const CSP_HCRYPTHASH hash = NewMd5Hash();
  ASSERT_EQ(Finish(hash, "abc").result, 1);
  // The digest checked below is that of "abc", so neither this step nor the data passed with the
  // second finishing call has been added.
  EXPECT_EQ(Feed(hash, "more"), 0);
  // The refused data step does not change a finishing call's result or digest.
  const Digest again = Finish(hash, "more");
  EXPECT_EQ(again.result, 1);
  EXPECT_EQ(again.text, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(CSP_DestroyCSPHashHandle(hash), 1);
}

TEST_F(ProviderFixture, ADigestLongerThanTheCallersRoomIsRefusedUntouched) {
  HCRYPTHASH sha1 = 0;
  // Made with the platform's own call, since the export refuses algorithm numbers other than 1 in
  // these tests. SHA-1 gives 20 bytes, so 40 digits, more than the 32 characters the export may
  // fill.
  ASSERT_TRUE(CryptCreateHash(provider_, CALG_SHA1, 0, 0, &sha1));
  const Digest digest = Finish(sha1, "abc");
  EXPECT_EQ(digest.result, 0);
  // All 32 bytes are still sentinels, so the digest was not cut to fit.
  EXPECT_EQ(digest.text, std::string(32, static_cast<char>(kSentinel)));
  EXPECT_TRUE(digest.tailKept);
  EXPECT_TRUE(CryptDestroyHash(sha1));
}

TEST(ProviderHandles, CreationGuardsAndRefusals) {
  EXPECT_EQ(CSP_CreatCSPProvHandle(nullptr), 0);

  CSP_HCRYPTPROV provider = 0;
  ASSERT_EQ(CSP_CreatCSPProvHandle(&provider), 1);
  EXPECT_NE(provider, 0u);
  EXPECT_EQ(CSP_CreatCSPHashHandle(1, provider, nullptr), 0);
  for (int32_t algorithm : {0, 2, -1}) {
    // An odd value in place of 0, to show that a refusal leaves the caller's variable as it was.
    CSP_HCRYPTHASH hash = 0x5A5A;
    EXPECT_EQ(CSP_CreatCSPHashHandle(algorithm, provider, &hash), 0) << algorithm;
    EXPECT_EQ(hash, 0x5A5Au) << algorithm;
  }
  EXPECT_EQ(CSP_DestroyCSPProvHandle(provider), 1);

#ifndef _WIN32
  // Our platform recognises a released provider; the real one trusts its handles.
  CSP_HCRYPTHASH hash = 0x5A5A;
  // The provider was released just above, so this is a creation on a dead handle.
  EXPECT_EQ(CSP_CreatCSPHashHandle(1, provider, &hash), 0);
  EXPECT_EQ(hash, 0x5A5Au);
#endif
}

TEST(ProviderHandles, DestroyingAnyProviderReportsSuccess) {
  // Success is reported even for zero, unlike the destruction of a hash handle, which gives 0 for
  // a bad value.
  EXPECT_EQ(CSP_DestroyCSPProvHandle(0), 1);
  CSP_HCRYPTPROV provider = 0;
  ASSERT_EQ(CSP_CreatCSPProvHandle(&provider), 1);
  EXPECT_EQ(CSP_DestroyCSPProvHandle(provider), 1);
#ifndef _WIN32
  // Values that were never handles, or no longer are, only our platform can tell apart.
  EXPECT_EQ(CSP_DestroyCSPProvHandle(0x12345678), 1);
  EXPECT_EQ(CSP_DestroyCSPProvHandle(provider), 1);
#endif
}

TEST(ProviderHandles, DeadOrNeverMadeHashHandlesFailWithoutHarm) {
  CSP_HCRYPTPROV provider = 0;
  ASSERT_EQ(CSP_CreatCSPProvHandle(&provider), 1);
  CSP_HCRYPTHASH hash = 0;
  ASSERT_EQ(CSP_CreatCSPHashHandle(1, provider, &hash), 1);
  // From here on the variable holds a dead handle, the first value tried below.
  ASSERT_EQ(CSP_DestroyCSPHashHandle(hash), 1);

#ifndef _WIN32
  // Only our own platform promises to recognise any value: the real one trusts its handles.
  const CSP_HCRYPTHASH deadOrBogus[] = {hash, 0, 0x12345678, provider};
#else
  const CSP_HCRYPTHASH deadOrBogus[] = {0};
#endif
  // The provider stays alive during the loop because its handle is tried too, as a live handle of
  // the wrong kind.
  for (CSP_HCRYPTHASH bad : deadOrBogus) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(CSP_DestroyCSPHashHandle(bad), 0);
    EXPECT_EQ(Feed(bad, "abc"), 0);
    const Digest digest = Finish(bad, "abc");
    EXPECT_EQ(digest.result, 0);
    // A refused finishing call writes nothing, so the text is made of sentinels.
    EXPECT_EQ(digest.text, std::string(32, static_cast<char>(kSentinel)));
  }
  EXPECT_EQ(CSP_DestroyCSPProvHandle(provider), 1);
}

}  // namespace
