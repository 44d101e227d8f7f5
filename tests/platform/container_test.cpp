// Key containers and their RSA keys through the platform's calls only: on POSIX against
// cryptoapi/, on Windows and under Wine against the real software provider. Only what the
// platform does is checked. Under Wine the prefix is shared by the tests of a run, so every
// container a test makes has a name of its own and is deleted again; the user's default container
// is deleted before it is needed absent, as other programs of the run may have made it.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/key_container_calls.h"
#include "common/wine_detection.h"
#include "platform_test_support.h"
#include "common/throw_away_platform_folder.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qlsign::test {
namespace {

// Drives the CryptoAPI container and key calls and checks return values, error codes, sizes and
// exported blobs. A Container object keeps a named container for the length of a test. Contexts
// and key handles declared after it are destroyed before it, as locals go in reverse order.
// Generate and UserKey turn raw key handles into owners. Most tests change a container through one
// context and look at the result through another, so the order of acquiring and releasing is part
// of what is checked.
constexpr HCRYPTPROV kSentinel = 0xC0FFEE;
// CryptGenKey takes the key length in the upper 16 bits of its flags, here 0x04000000. The lower
// half stays free for flags such as CRYPT_EXPORTABLE, which can be OR-ed in.
constexpr DWORD kBits1024 = 1024u << 16;

// With AT_SIGNATURE or AT_KEYEXCHANGE the new pair becomes the container's key of that kind, so it
// outlives the returned handle. A failure is recorded without ending the test, and the owner then
// holds 0.
ScopedHCRYPTKEY Generate(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags) {
  HCRYPTKEY key = 0;
  EXPECT_TRUE(CryptGenKey(provider, algorithm, flags, &key)) << std::hex << GetLastError();
  return ScopedHCRYPTKEY(key);
}

// Opens a further handle to a pair the container already has. Destroying that handle leaves the
// pair in the container.
ScopedHCRYPTKEY UserKey(HCRYPTPROV provider, DWORD spec) {
  HCRYPTKEY key = 0;
  EXPECT_TRUE(CryptGetUserKey(provider, spec, &key)) << std::hex << GetLastError();
  return ScopedHCRYPTKEY(key);
}

TEST(PlatformContainers, LifecycleOfANamedContainer) {
  LPCWSTR name = PLATFORM_TEXT("qlsign-test-lifecycle");
  // Clears what an interrupted run may have left; otherwise the first step would find the
  // container and succeed.
  DeleteContainer(name);
  struct Step {
    const char* label;
    DWORD flags;
    DWORD error;  // 0: succeeds
  };
  // Each step relies on the state the ones before it left, so the rows can't be reordered or
  // dropped singly: "make it again" fails only because "make it" succeeded.
  const Step steps[] = {
      {"open before it exists", 0, static_cast<DWORD>(NTE_BAD_KEYSET)},
      {"delete before it exists", CRYPT_DELETEKEYSET, static_cast<DWORD>(NTE_BAD_KEYSET)},
      {"make it", CRYPT_NEWKEYSET, 0},
      {"make it again", CRYPT_NEWKEYSET, static_cast<DWORD>(NTE_EXISTS)},
      {"open it", 0, 0},
      {"open it silently", CRYPT_SILENT, 0},
      {"delete it", CRYPT_DELETEKEYSET, 0},
      {"open it once deleted", 0, static_cast<DWORD>(NTE_BAD_KEYSET)},
      {"delete it once deleted", CRYPT_DELETEKEYSET, static_cast<DWORD>(NTE_BAD_KEYSET)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    // Starts nonzero so that the check after a deletion shows the call itself wrote 0.
    HCRYPTPROV provider = kSentinel;
    // Two neighbouring steps expect the same NTE_BAD_KEYSET, so a code left from the first could
    // pass for the second's if it weren't reset.
    SetLastError(0);
    const BOOL acquired = CryptAcquireContextW(&provider, name, nullptr, PROV_RSA_FULL, step.flags);
    if (step.error != 0) {
      EXPECT_FALSE(acquired);
      EXPECT_EQ(GetLastError(), step.error);
    } else if ((step.flags & CRYPT_DELETEKEYSET) != 0) {
      EXPECT_TRUE(acquired);
      EXPECT_EQ(provider, HCRYPTPROV{0}) << "no usable handle";
    } else {
      ASSERT_TRUE(acquired) << std::hex << GetLastError();
      // Released within the step, so no context of this loop is still open when a later step
      // deletes the container.
      EXPECT_TRUE(CryptReleaseContext(provider, 0));
    }
  }
}

TEST(PlatformContainers, ContainersAreSharedByTheSoftwareProvidersNames) {
  const Container container(PLATFORM_TEXT("qlsign-test-shared"));
  ASSERT_NE(container.get(), HCRYPTPROV{0});
  // Under each name, making the container must fail and opening it must succeed. If the names had
  // separate stores, CRYPT_NEWKEYSET would succeed instead.
  for (LPCWSTR provider_name : {MS_DEF_PROV_W, MS_STRONG_PROV_W, MS_ENHANCED_PROV_W}) {
    HCRYPTPROV provider = kSentinel;
    EXPECT_FAILS_WITH(CryptAcquireContextW(&provider, PLATFORM_TEXT("qlsign-test-shared"),
                                           provider_name, PROV_RSA_FULL, CRYPT_NEWKEYSET),
                      NTE_EXISTS);
    ASSERT_TRUE(CryptAcquireContextW(&provider, PLATFORM_TEXT("qlsign-test-shared"), provider_name,
                                     PROV_RSA_FULL, 0));
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
  }
}

TEST(PlatformContainers, TheNamelessContainerIsTheUsersDefault) {
  DeleteContainer(nullptr);
  const Container container(nullptr);
  ASSERT_NE(container.get(), HCRYPTPROV{0});
  DWORD size = 0;
  // Asks for the size first, with no buffer; the second call then fills a string of that size.
  ASSERT_TRUE(CryptGetProvParam(container.get(), PP_CONTAINER, nullptr, &size, 0));
  std::string name(size, '\0');
  ASSERT_TRUE(CryptGetProvParam(container.get(), PP_CONTAINER, reinterpret_cast<BYTE*>(name.data()),
                                &size, 0));
  // The reported size counts the closing zero, which std::string would keep as a character, and
  // the name would then equal no listed name. It is cut at the first zero.
  name.resize(std::char_traits<char>::length(name.c_str()));
  ASSERT_FALSE(name.empty());
  // The same container under its name: making it again fails.
  const std::basic_string<WCHAR> wide(name.begin(), name.end());
  HCRYPTPROV provider = kSentinel;
  EXPECT_FAILS_WITH(
      CryptAcquireContextW(&provider, wide.c_str(), nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET),
      NTE_EXISTS);
  // Refusing both the explicit name and the null one shows that they stand for the same container.
  EXPECT_FAILS_WITH(
      CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET),
      NTE_EXISTS);
  const std::vector<std::string> names = Enumerate(container.get());
  // Exactly one, not merely present: a container reachable in two ways must not be listed twice.
  EXPECT_EQ(std::count(names.begin(), names.end(), name), 1);
}

// Made in the order Charlie, alpha, Bravo, so listing by creation would fail. The expected order
// ignores case: by byte values 'B' (0x42) and 'C' come before 'a' (0x61), which would put alpha
// last.
TEST(PlatformContainers, EnumerationListsEachContainerOnceInOrder) {
  const Container charlie(PLATFORM_TEXT("qlsign-test-enum-Charlie"));
  const Container alpha(PLATFORM_TEXT("qlsign-test-enum-alpha"));
  const Container bravo(PLATFORM_TEXT("qlsign-test-enum-Bravo"));
  const ScopedHCRYPTPROV verify = AcquireVerifyContext(PROV_RSA_FULL);
  std::vector<std::string> ours;
  for (const std::string& name : Enumerate(verify.get())) {
    // Other containers of the user may be listed too. Searching backwards from position 0 matches
    // only at the start of the name.
    if (name.rfind("qlsign-test-enum-", 0) == 0) ours.push_back(name);
  }
  const std::vector<std::string> expected = {"qlsign-test-enum-alpha", "qlsign-test-enum-Bravo",
                                             "qlsign-test-enum-Charlie"};
  EXPECT_EQ(ours, expected);
  BYTE buffer[kContainerNameBuffer];
  DWORD size = sizeof buffer;
  // Enumerate has run this handle's scan to its end, and a further CRYPT_NEXT stays there instead
  // of starting over.
  EXPECT_FAILS_WITH(CryptGetProvParam(verify.get(), PP_ENUMCONTAINERS, buffer, &size, CRYPT_NEXT),
                    ERROR_NO_MORE_ITEMS);
}

// Without a buffer the size is the largest a name may have (MAX_PATH and the zero), whatever
// the names are, and the scan does not move; a name that fits leaves a larger size alone.
TEST(PlatformContainers, EnumerationSizesAreThoseOfThePlatform) {
  const Container alpha(PLATFORM_TEXT("qlsign-test-size-alpha"));
  ASSERT_NE(alpha.get(), HCRYPTPROV{0});
  const ScopedHCRYPTPROV verify = AcquireVerifyContext(PROV_RSA_FULL);
  // 260 + 1 = 261 bytes.
  constexpr DWORD kLargestName = MAX_PATH + 1;
  // An arbitrary start value that the query has to overwrite.
  DWORD size = 7;
  ASSERT_TRUE(CryptGetProvParam(verify.get(), PP_ENUMCONTAINERS, nullptr, &size, CRYPT_FIRST));
  EXPECT_EQ(size, kLargestName);
  BYTE buffer[kContainerNameBuffer];
  const std::vector<std::string> names = Enumerate(verify.get());
  ASSERT_FALSE(names.empty());
  size = sizeof buffer;
  // The scan position belongs to the context and Enumerate has moved it, so CRYPT_FIRST is needed
  // to get back to the first name.
  ASSERT_TRUE(CryptGetProvParam(verify.get(), PP_ENUMCONTAINERS, buffer, &size, CRYPT_FIRST));
  EXPECT_EQ(size, DWORD{sizeof buffer});
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer)), names.front());
  size = 0;
  ASSERT_TRUE(CryptGetProvParam(verify.get(), PP_ENUMCONTAINERS, nullptr, &size, CRYPT_NEXT));
  EXPECT_EQ(size, kLargestName);
  // The size query took no name: the next is the second.
  if (names.size() < 2) return;
  size = sizeof buffer;
  ASSERT_TRUE(CryptGetProvParam(verify.get(), PP_ENUMCONTAINERS, buffer, &size, CRYPT_NEXT));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer)), names[1]);
}

TEST(PlatformContainers, ANameLongerThanTheBufferGetsMoreData) {
  QLSIGN_SKIP_UNDER_WINE(
      "Wine's PP_ENUMCONTAINERS succeeds with size 261 and leaves a short buffer as it was");
  // With its zero the name takes 151 bytes, which has to be more than kContainerNameBuffer for
  // this test to work.
  const std::basic_string<WCHAR> long_name(150, WCHAR{'q'});
  const Container container(long_name.c_str());
  ASSERT_NE(container.get(), HCRYPTPROV{0});
  BYTE buffer[kContainerNameBuffer];
  DWORD size = sizeof buffer;
  DWORD flags = CRYPT_FIRST;
  SetLastError(0);
  // Passes over the names that fit and stops at the first failure. The size is both input and
  // output, so it is set back to the full buffer before each further call. Had the long name been
  // left out, the loop would end with ERROR_NO_MORE_ITEMS instead.
  while (CryptGetProvParam(container.get(), PP_ENUMCONTAINERS, buffer, &size, flags)) {
    flags = CRYPT_NEXT;
    size = sizeof buffer;
  }
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MORE_DATA));
  EXPECT_GT(size, kContainerNameBuffer);
}

// Wine writes a container's keys when the context that made them is released (Windows when they
// are made), so the keys are looked for in a context acquired after that.
TEST(PlatformContainers, GeneratedKeysPersistPerKeySpec) {
  LPCWSTR name = PLATFORM_TEXT("qlsign-test-keys");
  const Container container(name);
  ASSERT_NE(container.get(), HCRYPTPROV{0});
  HCRYPTKEY missing = 0;
  EXPECT_FAILS_WITH(CryptGetUserKey(container.get(), AT_SIGNATURE, &missing), NTE_NO_KEY);
  Bytes public_blob;
  {
    // At the end of this block the key is destroyed first and then the context released, both
    // before the container is opened again below.
    HCRYPTPROV maker = 0;
    ASSERT_TRUE(CryptAcquireContextW(&maker, name, nullptr, PROV_RSA_FULL, 0));
    const ScopedHCRYPTPROV owner(maker);
    const ScopedHCRYPTKEY key = Generate(maker, AT_SIGNATURE, kBits1024);
    EXPECT_EQ(DwordParameter(key.get(), KP_ALGID), DWORD{CALG_RSA_SIGN});
    EXPECT_EQ(DwordParameter(key.get(), KP_KEYLEN), 1024u);
    public_blob = Export(key.get(), PUBLICKEYBLOB);
    // 8 bytes of BLOBHEADER, 12 of RSAPUBKEY and a 128-byte modulus make 148.
    EXPECT_EQ(public_blob.size(), 148u);
    DWORD size = 0;
    // The key was generated without CRYPT_EXPORTABLE, so even asking for the size of its private
    // blob is refused.
    EXPECT_FAILS_WITH(CryptExportKey(key.get(), 0, PRIVATEKEYBLOB, 0, nullptr, &size),
                      NTE_BAD_KEY_STATE);
  }
  HCRYPTPROV reopened = 0;
  ASSERT_TRUE(CryptAcquireContextW(&reopened, name, MS_ENHANCED_PROV_W, PROV_RSA_FULL, 0));
  const ScopedHCRYPTPROV owner(reopened);
  EXPECT_EQ(Export(UserKey(reopened, AT_SIGNATURE).get(), PUBLICKEYBLOB), public_blob);
  // The two key kinds are separate places in a container: generating the signature key leaves the
  // exchange key absent.
  EXPECT_FAILS_WITH(CryptGetUserKey(reopened, AT_KEYEXCHANGE, &missing), NTE_NO_KEY);
}

TEST(PlatformContainers, PrivateKeyBlobsMoveKeysBetweenContainers) {
  const Container source(PLATFORM_TEXT("qlsign-test-source"));
  const Container target(PLATFORM_TEXT("qlsign-test-target"));
  // The temporary key handle lives until the whole statement ends, so it is still valid while
  // Export runs.
  const Bytes blob = Export(
      Generate(source.get(), AT_KEYEXCHANGE, kBits1024 | CRYPT_EXPORTABLE).get(), PRIVATEKEYBLOB);
  // 8 + 12 bytes of headers, 128 of modulus, five 64-byte values (two primes, two exponents, the
  // coefficient) and a 128-byte private exponent: 20 + 128 + 320 + 128 = 596.
  ASSERT_EQ(blob.size(), 596u);
  Bytes as_signature = blob;
  // The algorithm sits at offset 4 of the header, low byte first. Going from CALG_RSA_KEYX
  // (0xA400) to CALG_RSA_SIGN (0x2400) changes only byte 5, from 0xA4 to 0x24. The import picks
  // the key's place in the container by this field.
  as_signature[4] = CALG_RSA_SIGN & 0xFF;
  as_signature[5] = (CALG_RSA_SIGN >> 8) & 0xFF;
  (void)ImportKey(target.get(), as_signature, CRYPT_EXPORTABLE);
  HCRYPTKEY missing = 0;
  EXPECT_FAILS_WITH(CryptGetUserKey(target.get(), AT_KEYEXCHANGE, &missing), NTE_NO_KEY);
  const ScopedHCRYPTKEY moved = UserKey(target.get(), AT_SIGNATURE);
  EXPECT_EQ(DwordParameter(moved.get(), KP_ALGID), DWORD{CALG_RSA_SIGN});
  // Equality with the edited blob covers the header as well as the numbers. The export works
  // because the import passed CRYPT_EXPORTABLE.
  EXPECT_EQ(Export(moved.get(), PRIVATEKEYBLOB), as_signature);

  // A PUBLICKEYBLOB gives a key of the handle alone.
  const Bytes public_blob = Export(moved.get(), PUBLICKEYBLOB);
  const ScopedHCRYPTPROV verify = AcquireVerifyContext(PROV_RSA_FULL);
  const ScopedHCRYPTKEY public_key = ImportKey(verify.get(), public_blob, 0);
  EXPECT_EQ(Export(public_key.get(), PUBLICKEYBLOB), public_blob);
}

}  // namespace
}  // namespace qlsign::test
