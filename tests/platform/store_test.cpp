// Certificate contexts and stores through the platform's calls only: on POSIX against
// cryptoapi/, on Windows and under Wine against crypt32. Only what the platform does is checked:
// orders of system stores are not (Wine orders "MY" by thumbprint), and what is added to "MY" is
// removed again, as Wine's prefix is shared by the tests of a run.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fixture_bytes.h"
#include "common/store_certificate_vectors.h"
#include "common/wine_detection.h"
#include "platform_test_support.h"
#include "common/throw_away_platform_folder.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qlsign::test {
namespace {

using platform::ScopedHCERTSTORE;
using platform::ScopedPCCERT_CONTEXT;

// Builds certificate contexts from DER fixtures and checks their decoded fields and properties,
// then puts such certificates into memory stores and into the user's "MY" store. The helpers at
// the top open stores, add encoded certificates, and walk or empty a store, and the tests combine
// them. Ownership drives the order of calls: an enumeration step frees the context it is given,
// deletion frees its context too, and a context handed out by an add belongs to the caller. Tests
// that write to "MY" close and reopen it to see what lasted.
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

Bytes ReadFixture(const std::string& name) {
  return qlsign::test::FixtureBytes("store/" + name);
}

// Copies the bytes out, so the result stays valid after the context is freed. The context must not
// be null.
Bytes Encoded(PCCERT_CONTEXT context) {
  return Bytes(context->pbCertEncoded, context->pbCertEncoded + context->cbCertEncoded);
}

// Gives an empty owner when the bytes cannot be decoded, so tests assert on the result before they
// use it.
ScopedPCCERT_CONTEXT Create(const Bytes& der) {
  return ScopedPCCERT_CONTEXT(
      CertCreateCertificateContext(kEncoding, der.data(), static_cast<DWORD>(der.size())));
}

// A memory store starts empty and vanishes when it is closed, so tests that use one need no
// clean-up and cannot affect each other.
ScopedHCERTSTORE OpenMemoryStore() {
  return ScopedHCERTSTORE(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
}

ScopedHCERTSTORE OpenMy() {
  return ScopedHCERTSTORE(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                        CERT_SYSTEM_STORE_CURRENT_USER, PLATFORM_TEXT("MY")));
}

// When `added` is given, it receives the store's own context for the certificate, and the caller
// must free it. With the default null no context is handed out.
bool Add(HCERTSTORE store, const Bytes& der, DWORD disposition, PCCERT_CONTEXT* added = nullptr) {
  return CertAddEncodedCertificateToStore(store, kEncoding, der.data(),
                                          static_cast<DWORD>(der.size()), disposition,
                                          added) != FALSE;
}

// The DER of each certificate, in store order, through enumeration or through CERT_FIND_ANY.
std::vector<Bytes> Enumerate(HCERTSTORE store, bool by_find = false) {
  std::vector<Bytes> found;
  PCCERT_CONTEXT context = nullptr;
  for (;;) {
    // Both functions free the context passed in and return the next one, or null at the end. After
    // the loop there is nothing left to release, and each certificate has to be copied before the
    // next step.
    context = by_find
                  ? CertFindCertificateInStore(store, kEncoding, 0, CERT_FIND_ANY, nullptr, context)
                  : CertEnumCertificatesInStore(store, context);
    if (context == nullptr) break;
    found.push_back(Encoded(context));
  }
  return found;
}

// Deletes every copy of `der` from the store; how many there were.
int DeleteAll(HCERTSTORE store, const Bytes& der) {
  int deleted = 0;
  PCCERT_CONTEXT context = nullptr;
  // A context that does not match is freed by the next enumeration call. After a deletion the walk
  // restarts from null, as the old position no longer exists. With A, B, B in the store and B to
  // delete, it passes A, deletes one B, passes A again, deletes the other and returns 2.
  while ((context = CertEnumCertificatesInStore(store, context)) != nullptr) {
    if (Encoded(context) != der) continue;
    // Deleting frees the context; enumeration starts again.
    EXPECT_TRUE(CertDeleteCertificateFromStore(context));
    context = nullptr;
    ++deleted;
  }
  return deleted;
}

// Removes every copy of `der` from "MY" for good. Under Wine a deletion through the system store
// does not last (the next open has the certificate again); through the registry store it does.
void RemoveFromMy(const Bytes& der) {
#ifdef _WIN32
  if (RunningUnderWine()) {
    const ScopedHCERTSTORE registry(CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                                                  CERT_SYSTEM_STORE_CURRENT_USER, L"MY"));
    // A failing ASSERT leaves only this function, so the calling test goes on.
    ASSERT_TRUE(registry) << std::hex << GetLastError();
    DeleteAll(registry.get(), der);
    return;
  }
#endif
  const ScopedHCERTSTORE store = OpenMy();
  ASSERT_TRUE(store);
  DeleteAll(store.get(), der);
}

// Returns the property as one block: the structure first, with pointers to strings that lie
// further on in the same block. Returning the vector by value keeps its heap buffer, so those
// pointers stay valid; in a copy of the vector they would still point into the original. `size`
// receives the length of the property without the extra bytes.
std::vector<BYTE> KeyProviderInfoBlock(PCCERT_CONTEXT context, DWORD& size) {
  size = 0;
  EXPECT_TRUE(
      CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size))
      << std::hex << GetLastError();
  // The extra 16 bytes are not announced to the platform, because `size` still holds the queried
  // length. They are non-zero, so they cannot pass for a string's missing terminator.
  std::vector<BYTE> block(size + 16, 0xCC);
  EXPECT_TRUE(
      CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, block.data(), &size));
  return block;
}

TEST(CertificateContext, SerialIsHeldLeastSignificantByteFirst) {
  // The platform holds the serial's DER content bytes reversed: 01 AB 0C becomes 0C AB 01. That
  // serial needs no sign byte, as the top bit of 01 is clear. Versions count from zero, so 2
  // stands for X.509 v3 and 0 for v1.
  const struct {
    const char* file;
    Bytes serial;
    DWORD version;
  } cases[] = {
      // DER 00 80 AB 0C: the sign byte stays.
      {"high_serial.der", {0x0C, 0xAB, 0x80, 0x00}, 2},
      {"short_serial.der", {0x0C, 0xAB, 0x01}, 0},
      {"ca.der", {0x01}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const ScopedPCCERT_CONTEXT context = Create(ReadFixture(c.file));
    ASSERT_TRUE(context) << std::hex << GetLastError();
    // Refers to memory inside the context, so it may be used only while `context` is alive.
    const CRYPT_INTEGER_BLOB& serial = context.get()->pCertInfo->SerialNumber;
    EXPECT_EQ(Bytes(serial.pbData, serial.pbData + serial.cbData), c.serial);
    EXPECT_EQ(context.get()->pCertInfo->dwVersion, c.version);
    EXPECT_EQ(Encoded(context.get()), ReadFixture(c.file));
  }
}

// Against the fingerprints OpenSSL's command line printed for the fixtures.
class FixtureFingerprints : public ::testing::TestWithParam<Vector> {};

// The property is read from a fresh context on which nothing was set, so the platform has to
// derive it from the encoded certificate. A size query comes first and must report the 20 bytes of
// a SHA-1 value.
TEST_P(FixtureFingerprints, Sha1PropertyIsTheFingerprint) {
  SCOPED_TRACE(GetParam().Where());
  const ScopedPCCERT_CONTEXT context = Create(ReadFixture(GetParam().Text("File")));
  ASSERT_TRUE(context);
  DWORD size = 0;
  ASSERT_TRUE(
      CertGetCertificateContextProperty(context.get(), CERT_SHA1_HASH_PROP_ID, nullptr, &size));
  EXPECT_EQ(size, 20u);
  Bytes sha1(size);
  ASSERT_TRUE(
      CertGetCertificateContextProperty(context.get(), CERT_SHA1_HASH_PROP_ID, sha1.data(), &size));
  EXPECT_EQ(ToHex(sha1), ToHex(GetParam().Bytes("Sha1")));
}

INSTANTIATE_TEST_SUITE_P(StoreFixtures, FixtureFingerprints,
                         ::testing::ValuesIn(ReadStoreCertificates()), StoreCertificateCaseName);

TEST(CertificateContext, BytesThatAreNoCertificateGiveNone) {
  // A certificate begins with the SEQUENCE tag 0x30, but this text begins with "n", 0x6E, so
  // decoding stops at the first tag. That is why the expected error is the one for a bad tag.
  const Bytes text = AsBytes("not a certificate");
  // Clears any older error, so the code checked below must come from this call.
  SetLastError(0);
  EXPECT_EQ(CertCreateCertificateContext(kEncoding, text.data(), static_cast<DWORD>(text.size())),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
}

TEST(CertificateContext, DuplicateIsTheSameContextWithOneMoreReference) {
  ScopedPCCERT_CONTEXT context = Create(ReadFixture("ca.der"));
  ASSERT_TRUE(context);
  const ScopedPCCERT_CONTEXT duplicate(CertDuplicateCertificateContext(context.get()));
  // Duplicating returns the same pointer and raises the reference count. Each owner therefore
  // frees once, and the memory goes with the last of them.
  EXPECT_EQ(duplicate.get(), context.get());
  context.reset();
  // Still alive through the duplicate.
  EXPECT_EQ(Encoded(duplicate.get()), ReadFixture("ca.der"));
  // Freeing null is allowed and reports success, so clean-up code need not test for it.
  EXPECT_TRUE(CertFreeCertificateContext(nullptr));
}

TEST(KeyProviderInfo, AbsentUntilSetAndRemovedWithNull) {
  const ScopedPCCERT_CONTEXT context = Create(ReadFixture("high_serial.der"));
  ASSERT_TRUE(context);
  DWORD size = 0;
  EXPECT_FAILS_WITH(
      CertGetCertificateContextProperty(context.get(), CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size),
      CRYPT_E_NOT_FOUND);
  // The structure's string members are pointers to non-const characters, so the name sits in a
  // writable array. The provider's name is a literal and needs the cast below for the same reason.
  WCHAR container[] = PLATFORM_TEXT("store test container");
  CRYPT_KEY_PROV_INFO info{};
  info.pwszContainerName = container;
  info.pwszProvName = const_cast<LPWSTR>(MS_ENHANCED_PROV_W);
  info.dwProvType = PROV_RSA_FULL;
  info.dwKeySpec = AT_SIGNATURE;
  ASSERT_TRUE(
      CertSetCertificateContextProperty(context.get(), CERT_KEY_PROV_INFO_PROP_ID, 0, &info));

  const std::vector<BYTE> block = KeyProviderInfoBlock(context.get(), size);
  const auto* got = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(block.data());
  EXPECT_EQ(std::basic_string<WCHAR>(got->pwszContainerName), container);
  EXPECT_EQ(std::basic_string<WCHAR>(got->pwszProvName), MS_ENHANCED_PROV_W);
  EXPECT_EQ(got->dwProvType, DWORD{PROV_RSA_FULL});
  EXPECT_EQ(got->dwKeySpec, DWORD{AT_SIGNATURE});
  EXPECT_EQ(got->cProvParam, 0u);
  // The names live in the caller's block, not in the platform's memory.
  const auto* name = reinterpret_cast<const BYTE*>(got->pwszContainerName);
  // Checks that the pointer falls within the `size` bytes reported, which is what lets a caller
  // keep the block and drop the context.
  EXPECT_GE(name, block.data());
  EXPECT_LT(name, block.data() + size);

  // One byte too few must fail as a whole and put the full length back into `short_size`, so that
  // the caller can allocate and try again.
  std::vector<BYTE> short_block(size - 1);
  DWORD short_size = size - 1;
  EXPECT_FAILS_WITH(CertGetCertificateContextProperty(context.get(), CERT_KEY_PROV_INFO_PROP_ID,
                                                      short_block.data(), &short_size),
                    ERROR_MORE_DATA);
  EXPECT_EQ(short_size, size);

  // Null data removes the property instead of storing an empty one, so the query afterwards fails
  // just as it did before the property was set.
  ASSERT_TRUE(
      CertSetCertificateContextProperty(context.get(), CERT_KEY_PROV_INFO_PROP_ID, 0, nullptr));
  EXPECT_FAILS_WITH(
      CertGetCertificateContextProperty(context.get(), CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size),
      CRYPT_E_NOT_FOUND);
}

TEST(MemoryStore, EnumerationAndFindAnyGiveEveryCertificateOnce) {
  const ScopedHCERTSTORE store = OpenMemoryStore();
  ASSERT_TRUE(store);
  const std::vector<Bytes> added = {ReadFixture("ca.der"), ReadFixture("high_serial.der"),
                                    ReadFixture("short_serial.der")};
  for (const Bytes& der : added) ASSERT_TRUE(Add(store.get(), der, CERT_STORE_ADD_NEW));
  const std::vector<Bytes> enumerated = Enumerate(store.get());
  // Compared as multisets, because the order in which a store lists its certificates is not
  // promised, while a missing or repeated one must still show. The two ways of walking the same
  // store are then compared with their order.
  EXPECT_EQ(std::multiset<Bytes>(enumerated.begin(), enumerated.end()),
            std::multiset<Bytes>(added.begin(), added.end()));
  EXPECT_EQ(Enumerate(store.get(), /*by_find=*/true), enumerated);

  SetLastError(0);
  // An empty store gives null on the first step. CRYPT_E_NOT_FOUND is the normal end of an
  // enumeration and not a fault of the store.
  EXPECT_EQ(CertEnumCertificatesInStore(OpenMemoryStore().get(), nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NOT_FOUND));
}

TEST(MemoryStore, ContextsNameTheirStore) {
  // Declared before the contexts, so it is destroyed after them and closes with none of them still
  // open.
  const ScopedHCERTSTORE store = OpenMemoryStore();
  PCCERT_CONTEXT added = nullptr;
  ASSERT_TRUE(Add(store.get(), ReadFixture("ca.der"), CERT_STORE_ADD_NEW, &added));
  const ScopedPCCERT_CONTEXT owned(added);
  EXPECT_EQ(added->hCertStore, store.get());
  EXPECT_EQ(Encoded(added), ReadFixture("ca.der"));
  const ScopedPCCERT_CONTEXT first(CertEnumCertificatesInStore(store.get(), nullptr));
  ASSERT_TRUE(first);
  EXPECT_EQ(first.get()->hCertStore, store.get());
}

// What adding the same certificate a second time must do. `error` is compared only where `added`
// is false, so the other rows leave it at 0.
struct DispositionCase {
  const char* label;
  DWORD disposition;
  bool added;
  DWORD error;
  std::size_t count;  // certificates in the store afterwards
};

class AddingAgain : public ::testing::TestWithParam<DispositionCase> {};

// The first add goes into a new, empty store and must succeed; only the second uses the row's
// disposition. The count afterwards tells apart the successful cases that keep one certificate
// from the one that keeps two.
TEST_P(AddingAgain, FollowsTheDisposition) {
  const DispositionCase& c = GetParam();
  const ScopedHCERTSTORE store = OpenMemoryStore();
  const Bytes der = ReadFixture("high_serial.der");
  ASSERT_TRUE(Add(store.get(), der, CERT_STORE_ADD_NEW));
  SetLastError(0);
  EXPECT_EQ(Add(store.get(), der, c.disposition), c.added);
  if (!c.added) {
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(Enumerate(store.get()).size(), c.count);
}

// Using the existing certificate counts as success although the store does not grow. Only
// CERT_STORE_ADD_ALWAYS allows duplicates, which is why DeleteAll has to look for more than one
// copy.
INSTANTIATE_TEST_SUITE_P(
    Dispositions, AddingAgain,
    ::testing::Values(
        DispositionCase{"New", CERT_STORE_ADD_NEW, false, static_cast<DWORD>(CRYPT_E_EXISTS), 1},
        DispositionCase{"UseExisting", CERT_STORE_ADD_USE_EXISTING, true, 0, 1},
        DispositionCase{"ReplaceExisting", CERT_STORE_ADD_REPLACE_EXISTING, true, 0, 1},
        DispositionCase{"Always", CERT_STORE_ADD_ALWAYS, true, 0, 2}),
    [](const ::testing::TestParamInfo<DispositionCase>& info) { return info.param.label; });

// Adding an encoded certificate passes only its DER, but adding a context must carry its
// properties over as well. The store makes a context of its own, so the pointers differ, and the
// property is read back from that new context.
TEST(MemoryStore, AddingAContextBringsItsProperties) {
  const ScopedPCCERT_CONTEXT context = Create(ReadFixture("short_serial.der"));
  WCHAR container[] = PLATFORM_TEXT("copied along");
  CRYPT_KEY_PROV_INFO info{};
  info.pwszContainerName = container;
  info.dwProvType = PROV_RSA_FULL;
  info.dwKeySpec = AT_KEYEXCHANGE;
  ASSERT_TRUE(
      CertSetCertificateContextProperty(context.get(), CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
  const ScopedHCERTSTORE store = OpenMemoryStore();
  PCCERT_CONTEXT added = nullptr;
  ASSERT_TRUE(
      CertAddCertificateContextToStore(store.get(), context.get(), CERT_STORE_ADD_NEW, &added));
  const ScopedPCCERT_CONTEXT owned(added);
  EXPECT_NE(added, context.get());
  DWORD size = 0;
  const std::vector<BYTE> block = KeyProviderInfoBlock(added, size);
  const auto* got = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(block.data());
  EXPECT_EQ(std::basic_string<WCHAR>(got->pwszContainerName), container);
  EXPECT_EQ(got->dwKeySpec, DWORD{AT_KEYEXCHANGE});
}

TEST(MemoryStore, ForceFlagClosesWithContextsOpen) {
  // Held as a raw handle because the test closes the store itself; a scoped owner would close it a
  // second time. The enumerated context below is left unowned for the same reason.
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(Add(store, ReadFixture("ca.der"), CERT_STORE_ADD_NEW));
  const PCCERT_CONTEXT open = CertEnumCertificatesInStore(store, nullptr);
  ASSERT_NE(open, nullptr);
  // The context is released with the store; freeing it afterwards would be the caller's fault.
  EXPECT_TRUE(CertCloseStore(store, CERT_CLOSE_STORE_FORCE_FLAG));
}

TEST(PersonalStore, OpensThroughBothCalls) {
  const ScopedHCERTSTORE by_open_store = OpenMy();
  EXPECT_TRUE(by_open_store) << std::hex << GetLastError();
  const ScopedHCERTSTORE by_system_store(CertOpenSystemStoreW(0, PLATFORM_TEXT("MY")));
  EXPECT_TRUE(by_system_store) << std::hex << GetLastError();
  // Declared before the store that is opened with it, so the store is closed before the provider
  // is released.
  const ScopedHCRYPTPROV provider = AcquireVerifyContext(PROV_RSA_FULL);
  const ScopedHCERTSTORE with_provider(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, provider.get(),
                                                     CERT_SYSTEM_STORE_CURRENT_USER,
                                                     PLATFORM_TEXT("MY")));
  EXPECT_TRUE(with_provider) << std::hex << GetLastError();
}

TEST(PersonalStore, KeepsCertificatesAndTheirProperties) {
  const Bytes der = ReadFixture("far_expiry.der");
  RemoveFromMy(der);  // left by an earlier run that stopped half-way
  {
    // The block ends the first store's life. The second block then opens "MY" anew through the
    // other call, so it finds what was saved and not what an open handle remembers.
    const ScopedHCERTSTORE store = OpenMy();
    ASSERT_TRUE(store);
    PCCERT_CONTEXT added = nullptr;
    ASSERT_TRUE(Add(store.get(), der, CERT_STORE_ADD_NEW, &added)) << std::hex << GetLastError();
    const ScopedPCCERT_CONTEXT owned(added);
    WCHAR container[] = PLATFORM_TEXT("store test persistent");
    CRYPT_KEY_PROV_INFO info{};
    info.pwszContainerName = container;
    info.pwszProvName = const_cast<LPWSTR>(MS_ENHANCED_PROV_W);
    info.dwProvType = PROV_RSA_FULL;
    info.dwKeySpec = AT_SIGNATURE;
    // Set on the context that the add returned, which belongs to the store. The same call on a
    // separately created context would change that context and leave the store's entry as it was.
    ASSERT_TRUE(CertSetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
  }
  {
    const ScopedHCERTSTORE store(CertOpenSystemStoreW(0, PLATFORM_TEXT("MY")));
    ASSERT_TRUE(store);
    PCCERT_CONTEXT context = nullptr;
    while ((context = CertEnumCertificatesInStore(store.get(), context)) != nullptr) {
      // Leaving the loop here skips the next enumeration call, which would have freed this
      // context. The reference is therefore still held and passes to `found` below.
      if (Encoded(context) == der) break;
    }
    ASSERT_NE(context, nullptr) << "the certificate added before is gone";
    const ScopedPCCERT_CONTEXT found(context);
    EXPECT_EQ(context->hCertStore, store.get());
    DWORD size = 0;
    const std::vector<BYTE> block = KeyProviderInfoBlock(context, size);
    const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(block.data());
    EXPECT_EQ(std::basic_string<WCHAR>(info->pwszContainerName),
              PLATFORM_TEXT("store test persistent"));
    EXPECT_EQ(info->dwKeySpec, DWORD{AT_SIGNATURE});
  }
  // Runs after the second store has closed. A fatal failure above skips it, and the removal at the
  // start of the test then clears the leftover on the next run.
  RemoveFromMy(der);
}

TEST(PersonalStore, DeletionLastsBeyondTheStore) {
  QLSIGN_SKIP_UNDER_WINE(
      "Wine's system store forgets deletions (the next open has the certificate)");
  const Bytes der = ReadFixture("far_expiry.der");
  {
    const ScopedHCERTSTORE store = OpenMy();
    ASSERT_TRUE(store);
    // Replacing tolerates a copy left in the store, where CERT_STORE_ADD_NEW would fail with
    // CRYPT_E_EXISTS. It also leaves a single copy, so exactly one deletion is expected.
    ASSERT_TRUE(Add(store.get(), der, CERT_STORE_ADD_REPLACE_EXISTING));
    EXPECT_EQ(DeleteAll(store.get(), der), 1);
  }
  // Opened only after the first store has closed, so the count of 0 shows that the deletion was
  // saved and not merely hidden in the earlier handle.
  const ScopedHCERTSTORE store = OpenMy();
  const std::vector<Bytes> left = Enumerate(store.get());
  EXPECT_EQ(std::count(left.begin(), left.end(), der), 0);
}

}  // namespace
}  // namespace qlsign::test
