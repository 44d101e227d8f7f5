// Behaviour of stores and contexts where the platform leaves the choice to the implementation:
// pointers and handles that are no longer live, what the force flag frees, order of memory
// stores, refused arguments.
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "store_test_support.h"
#include "common/expect_fails_with.h"

namespace qlsign::test {
namespace {

// Each call gives a separate, empty store that the caller has to close.
HCERTSTORE OpenMemory() {
  return CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
}

// The caller owns one reference to the new context and has to free it.
PCCERT_CONTEXT Create(const Bytes& der) {
  return CertCreateCertificateContext(X509_ASN_ENCODING, der.data(),
                                      static_cast<DWORD>(der.size()));
}

class Stores : public PlatformFolderTest {};

TEST_F(Stores, MemoryStoreKeepsTheOrderOfAdding) {
  const HCERTSTORE store = OpenMemory();
  std::vector<Bytes> added;
  // The tags neither rise nor fall throughout, so a store that sorted its certificates would fail
  // the comparison below.
  for (const BYTE tag : {0x33, 0x11, 0x22, 0x00, 0xFF}) {
    added.push_back(DistinctCertificate(tag));
    ASSERT_TRUE(AddEncoded(store, added.back(), CERT_STORE_ADD_NEW));
  }
  EXPECT_EQ(StoreOrder(store), added);
  // Replacing moves the certificate to the end.
  ASSERT_TRUE(AddEncoded(store, added[1], CERT_STORE_ADD_REPLACE_EXISTING));
  // Does the same to the expected list: 33 11 22 00 FF becomes 33 22 00 FF 11.
  std::rotate(added.begin() + 1, added.begin() + 2, added.end());
  EXPECT_EQ(StoreOrder(store), added);
  EXPECT_TRUE(CertCloseStore(store, 0));
}

TEST_F(Stores, FreedAndBogusContextsAreRefused) {
  const PCCERT_CONTEXT context = Create(ReadFixture("ca.der"));
  ASSERT_NE(context, nullptr);
  // Duplicating returns the same pointer and adds a reference, so the context now takes two frees.
  EXPECT_EQ(CertDuplicateCertificateContext(context), context);
  EXPECT_TRUE(CertFreeCertificateContext(context));
  EXPECT_TRUE(CertFreeCertificateContext(context));  // the duplicate's reference
  // Both references are used up. From here on the pointer is dead, and calls that get it must
  // refuse it with an error.
  EXPECT_FAILS_WITH(CertFreeCertificateContext(context), E_INVALIDARG);
  DWORD size = 0;
  EXPECT_FAILS_WITH(
      CertGetCertificateContextProperty(context, CERT_SHA1_HASH_PROP_ID, nullptr, &size),
      E_INVALIDARG);
  // Readable memory that no API call handed out: being a well-formed struct is not enough to count
  // as a context.
  CERT_CONTEXT bogus{};
  EXPECT_FAILS_WITH(CertFreeCertificateContext(&bogus), E_INVALIDARG);
  // Clears the thread's last error, so that the code checked below must come from this call.
  SetLastError(0);
  EXPECT_EQ(CertDuplicateCertificateContext(&bogus), nullptr);
  EXPECT_EQ(GetLastError(), E_INVALIDARG);
  // Freeing null is no error.
  EXPECT_TRUE(CertFreeCertificateContext(nullptr));
}

TEST_F(Stores, ForceFlagFreesTheContextsStillOpen) {
  const HCERTSTORE store = OpenMemory();
  ASSERT_TRUE(AddEncoded(store, DistinctCertificate(1), CERT_STORE_ADD_NEW));
  const PCCERT_CONTEXT first = CertEnumCertificatesInStore(store, nullptr);
  ASSERT_NE(first, nullptr);
  // The same context now has two references, and neither is freed before the store is closed by
  // force.
  const PCCERT_CONTEXT again = CertDuplicateCertificateContext(first);
  const PCCERT_CONTEXT standalone = Create(ReadFixture("ca.der"));
  EXPECT_TRUE(CertCloseStore(store, CERT_CLOSE_STORE_FORCE_FLAG));
  // `again` and `first` are the same pointer, so this covers both references.
  EXPECT_FAILS_WITH(CertFreeCertificateContext(again), E_INVALIDARG);
  // Contexts of other stores stay.
  EXPECT_TRUE(CertFreeCertificateContext(standalone));
}

TEST_F(Stores, WithoutForceContextsKeepTheirStore) {
  const HCERTSTORE store = OpenMy();
  ASSERT_TRUE(AddEncoded(store, DistinctCertificate(1), CERT_STORE_ADD_NEW));
  const PCCERT_CONTEXT context = CertEnumCertificatesInStore(store, nullptr);
  ASSERT_NE(context, nullptr);
  // The check flag reports that a context is still open, yet the call closes the handle all the
  // same.
  EXPECT_FAILS_WITH(CertCloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG), CRYPT_E_PENDING_CLOSE);
  // The handle is gone, the context and its store are not.
  EXPECT_FAILS_WITH(CertCloseStore(store, 0), E_INVALIDARG);
  // Reads through the context after the close, which works only if its encoded data is still held.
  EXPECT_EQ(context->pCertInfo->SerialNumber.cbData, 4u);
  std::u16string name = u"kept";
  CRYPT_KEY_PROV_INFO info{name.data(), nullptr, 1, 0, 0, nullptr, AT_SIGNATURE};
  EXPECT_TRUE(CertSetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
  // Deleting uses up the context's last reference, so no free follows. It also reaches the saved
  // store although the handle is closed, as the reopened store shows.
  EXPECT_TRUE(CertDeleteCertificateFromStore(context));
  const HCERTSTORE reopened = OpenMy();
  EXPECT_TRUE(StoreOrder(reopened).empty());
  EXPECT_TRUE(CertCloseStore(reopened, 0));
}

TEST_F(Stores, EnumerationRefusesAContextOfAnotherStoreAndFreesIt) {
  const HCERTSTORE one = OpenMemory();
  const HCERTSTORE other = OpenMemory();
  ASSERT_TRUE(AddEncoded(one, DistinctCertificate(1), CERT_STORE_ADD_NEW));
  const PCCERT_CONTEXT context = CertEnumCertificatesInStore(one, nullptr);
  SetLastError(0);
  // Enumerating takes over the context passed in, even when it fails. The free below must
  // therefore be refused; succeeding would mean that the reference had leaked.
  EXPECT_EQ(CertEnumCertificatesInStore(other, context), nullptr);
  EXPECT_EQ(GetLastError(), E_INVALIDARG);
  EXPECT_FAILS_WITH(CertFreeCertificateContext(context), E_INVALIDARG);
  EXPECT_TRUE(CertCloseStore(one, 0));
  EXPECT_TRUE(CertCloseStore(other, 0));
}

TEST_F(Stores, ClosedAndBogusStoresAreRefused) {
  const HCERTSTORE store = OpenMemory();
  EXPECT_TRUE(CertCloseStore(store, 0));
  SetLastError(0);
  EXPECT_EQ(CertEnumCertificatesInStore(store, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), E_INVALIDARG);
  const Bytes der = ReadFixture("ca.der");
  EXPECT_FAILS_WITH(AddEncoded(store, der, CERT_STORE_ADD_NEW), E_INVALIDARG);
  // An arbitrary number that no open call returned.
  EXPECT_FAILS_WITH(CertCloseStore(reinterpret_cast<HCERTSTORE>(0x1234), 0), E_INVALIDARG);
  // As with contexts, closing null succeeds.
  EXPECT_TRUE(CertCloseStore(nullptr, 0));
}

struct OpenCase {
  const char* label;
  LPCSTR provider;
  DWORD flags;
  const void* parameter;
  DWORD error;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from PlatformFolderTest.
class RefusedOpen : public PlatformFolderTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(RefusedOpen, GivesNoStoreAndTheError) {
  const OpenCase& c = GetParam();
  SetLastError(0);
  EXPECT_EQ(CertOpenStore(c.provider, 0, 0, c.flags, c.parameter), nullptr);
  EXPECT_EQ(GetLastError(), c.error) << std::hex << GetLastError();
}

// The store location sits in the high bits of the flags, hence the shift; 0 there names no
// location. Built-in providers are small integers passed as an LPCSTR, so 99 stands for a provider
// that does not exist.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOpen,
    ::testing::Values(OpenCase{"LocalMachine", CERT_STORE_PROV_SYSTEM_W,
                               2 << CERT_SYSTEM_STORE_LOCATION_SHIFT, u"MY", E_INVALIDARG},
                      OpenCase{"NoLocation", CERT_STORE_PROV_SYSTEM_W, 0, u"MY", E_INVALIDARG},
                      OpenCase{"NoName", CERT_STORE_PROV_SYSTEM_W, CERT_SYSTEM_STORE_CURRENT_USER,
                               nullptr, E_INVALIDARG},
                      OpenCase{"EmptyName", CERT_STORE_PROV_SYSTEM_W,
                               CERT_SYSTEM_STORE_CURRENT_USER, u"", E_INVALIDARG},
                      OpenCase{"UnknownProvider", reinterpret_cast<LPCSTR>(99), 0, nullptr,
                               ERROR_FILE_NOT_FOUND}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return info.param.label; });

TEST_F(Stores, ReadOnlyStoreRefusesChanges) {
  const HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                    CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_READONLY_FLAG, u"MY");
  // Opening succeeds even though nothing has been saved yet.
  ASSERT_NE(store, nullptr);
  EXPECT_FAILS_WITH(AddEncoded(store, DistinctCertificate(1), CERT_STORE_ADD_NEW), E_ACCESSDENIED);
  EXPECT_TRUE(CertCloseStore(store, 0));
  // Neither the open, the refused add nor the close may create the file.
  EXPECT_FALSE(std::filesystem::exists(StoreFilePath()));
}

TEST_F(Stores, FailedDeletionStillFreesTheContext) {
  // The certificate has to be saved through a writable handle first, because the read-only one
  // cannot add it.
  const HCERTSTORE writable = OpenMy();
  ASSERT_TRUE(AddEncoded(writable, DistinctCertificate(1), CERT_STORE_ADD_NEW));
  EXPECT_TRUE(CertCloseStore(writable, 0));
  const HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                    CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_READONLY_FLAG, u"MY");
  const PCCERT_CONTEXT context = CertEnumCertificatesInStore(store, nullptr);
  ASSERT_NE(context, nullptr);
  EXPECT_FAILS_WITH(CertDeleteCertificateFromStore(context), E_ACCESSDENIED);
  // The failed deletion has already used up the reference, so a caller must not free the context
  // again.
  EXPECT_FAILS_WITH(CertFreeCertificateContext(context), E_INVALIDARG);
  EXPECT_EQ(StoreOrder(store).size(), 1u);
  // With the check flag, success means that no context of the store is still open.
  EXPECT_TRUE(CertCloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG));
}

TEST_F(Stores, OpeningMyParsesNoCertificate) {
  // A certificate that passes the file's checksum but does not decode: the open succeeds, and
  // only enumerating reaches it.
  const HCERTSTORE store = OpenMy();
  ASSERT_TRUE(AddEncoded(store, DistinctCertificate(1), CERT_STORE_ADD_NEW));
  EXPECT_TRUE(CertCloseStore(store, 0));
  // Recompute the batch's digest after turning the certificate's SEQUENCE tag into a SET. The
  // file holds one batch: its body starts after the 56-byte header and its length, and the digest
  // of the body ends the file.
  constexpr std::size_t kBodyStart = 56 + 4;
  constexpr std::size_t kDigestSize = 20;
  Bytes file = ReadFile(StoreFilePath());
  const Bytes der = DistinctCertificate(1);
  // The store file holds the encoded certificate unchanged, so a plain byte search finds it, and
  // the match begins at the SEQUENCE tag.
  const auto at = std::search(file.begin(), file.end(), der.begin(), der.end());
  ASSERT_NE(at, file.end());
  *at = 0x31;
  // The old digest has to go before the new one is computed; otherwise the length passed to
  // EVP_Digest would count it as part of the body.
  file.resize(file.size() - kDigestSize);
  BYTE digest[kDigestSize];
  unsigned int size = 0;
  ASSERT_EQ(EVP_Digest(file.data() + kBodyStart, file.size() - kBodyStart, digest, &size,
                       EVP_sha1(), nullptr),
            1);
  file.insert(file.end(), digest, digest + kDigestSize);
  WriteFile(StoreFilePath(), file);

  const HCERTSTORE reopened = OpenMy();
  ASSERT_NE(reopened, nullptr) << std::hex << GetLastError();
  SetLastError(0);
  EXPECT_EQ(CertEnumCertificatesInStore(reopened, nullptr), nullptr);
  // Not CRYPT_E_NOT_FOUND, which marks the normal end: a caller can tell a broken certificate from
  // an empty store.
  EXPECT_EQ(GetLastError(), CRYPT_E_ASN1_BADTAG);
  EXPECT_TRUE(CertCloseStore(reopened, 0));
}

TEST_F(Stores, ThreadsShareAStoreAndItsContexts) {
  constexpr int kStart = 20;
  constexpr int kReaders = 4;
  constexpr int kRounds = 50;
  const HCERTSTORE store = OpenMemory();
  for (int i = 0; i < kStart; ++i) {
    ASSERT_TRUE(AddEncoded(store, DistinctCertificate(static_cast<BYTE>(i)), CERT_STORE_ADD_NEW));
  }
  // Threads only count their failures, and the total is checked once after all have joined.
  std::atomic<int> failures{0};
  const auto read = [&] {
    for (int round = 0; round < kRounds; ++round) {
      int seen = 0;
      PCCERT_CONTEXT context = nullptr;
      // Passing the context back frees it, so only the duplicate needs a free of its own, and a
      // finished walk leaves no reference behind.
      while ((context = CertEnumCertificatesInStore(store, context)) != nullptr) {
        const PCCERT_CONTEXT duplicate = CertDuplicateCertificateContext(context);
        BYTE sha1[20];
        DWORD size = sizeof sha1;
        if (duplicate != context ||
            !CertGetCertificateContextProperty(duplicate, CERT_SHA1_HASH_PROP_ID, sha1, &size) ||
            !CertFreeCertificateContext(duplicate)) {
          ++failures;
        }
        ++seen;
      }
      // The writer may add certificates during a walk, so the count may exceed kStart but never
      // fall below it. The last error belongs to the calling thread, so other threads cannot
      // disturb this check.
      if (seen < kStart || GetLastError() != CRYPT_E_NOT_FOUND) ++failures;
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kReaders; ++i) threads.emplace_back(read);
  // Adds tags 20 to 39 beside the 0 to 19 already there, so CERT_STORE_ADD_NEW never meets a
  // duplicate.
  threads.emplace_back([&] {
    for (int i = kStart; i < 2 * kStart; ++i) {
      if (!AddEncoded(store, DistinctCertificate(static_cast<BYTE>(i)), CERT_STORE_ADD_NEW)) {
        ++failures;
      }
    }
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(StoreOrder(store).size(), std::size_t{2 * kStart});
  // The close succeeds only if each reader gave back its references.
  EXPECT_TRUE(CertCloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG));
}

}  // namespace
}  // namespace qlsign::test
