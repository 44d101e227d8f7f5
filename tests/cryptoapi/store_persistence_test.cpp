// The personal store "MY" in the platform folder: what survives a close, the order kept, the
// file's modes and name, and what a damaged file does to readers and writers.
#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "certificates/certificate_thumbprint.h"
#include "cryptoapi/administration.h"
#include "store_test_support.h"
#include "stores/store_file_format.h"
#include "stores/store_index.h"
#include "stores/store_file_version1.h"

namespace qlsign::test {
namespace {

// Changes system stores through the public calls in a platform folder of the test's own, then
// checks the result through a fresh open or from the raw file. The first tests add through an
// opened store handle and cover order, properties, stale handles, names, file modes, damage and
// the upgrade of version 1 files. BatchAdd passes many certificates in one call. IndexedAppend
// adds by store name without a handle, and spoils the index file or the store file between two
// additions. Most refusals are checked twice: by the last error, which is set to 0 beforehand, and
// by the file's unchanged bytes.
class MyStore : public PlatformFolderTest {};

// Gives the permission bits alone, without the file type. If stat fails, the expectation is
// recorded and the zeroed structure yields 0, which matches none of the modes asked for here.
unsigned ModeOf(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 0777;
}

// The structure keeps the caller's pointers, so both strings must live until the property has been
// set. It starts without flags or parameters; a test that wants them fills them in afterwards.
CRYPT_KEY_PROV_INFO KeyInfo(LPWSTR container, LPWSTR provider, DWORD key_spec) {
  return CRYPT_KEY_PROV_INFO{container, provider, PROV_RSA_FULL, 0, 0, nullptr, key_spec};
}

// The tags go in as 0x30 and then 0x10, with fixtures between and after, so a store sorted by
// content would not pass. Each addition has its own open and close, which means the order has to
// come from the file.
TEST_F(MyStore, KeepsCertificatesInTheOrderOfAddingAcrossOpens) {
  const std::vector<Bytes> added = {DistinctCertificate(0x30), ReadFixture("ca.der"),
                                    DistinctCertificate(0x10), ReadFixture("far_expiry.der")};
  for (const Bytes& der : added) {
    const HCERTSTORE store = OpenMy();
    ASSERT_NE(store, nullptr) << std::hex << GetLastError();
    EXPECT_TRUE(AddEncoded(store, der, CERT_STORE_ADD_NEW));
    EXPECT_TRUE(CertCloseStore(store, 0));
  }
  const HCERTSTORE store = OpenMy();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(StoreOrder(store), added);
  EXPECT_TRUE(CertCloseStore(store, 0));
}

TEST_F(MyStore, KeepsKeyProviderInfoFieldByField) {
  const Bytes der = ReadFixture("high_serial.der");
  {
    // The inner block closes the store and ends the life of the strings and parameter bytes, so
    // what is checked after it cannot lean on them.
    const HCERTSTORE store = OpenMy();
    PCCERT_CONTEXT context = nullptr;
    ASSERT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                 static_cast<DWORD>(der.size()), CERT_STORE_ADD_NEW,
                                                 &context));
    // The dots, slash and spaces are plain text here and must come back unchanged.
    std::u16string container = u"container ../ 1";
    std::u16string provider = u"Some Provider";
    BYTE parameter_bytes[] = {1, 2, 3};
    CRYPT_KEY_PROV_PARAM parameter{7, parameter_bytes, sizeof parameter_bytes, 9};
    CRYPT_KEY_PROV_INFO info = KeyInfo(container.data(), provider.data(), AT_SIGNATURE);
    info.dwFlags = 1;
    info.cProvParam = 1;
    info.rgProvParam = &parameter;
    ASSERT_TRUE(CertSetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
    EXPECT_TRUE(CertFreeCertificateContext(context));
    EXPECT_TRUE(CertCloseStore(store, 0));
  }
  const HCERTSTORE store = OpenMy();
  const PCCERT_CONTEXT context = CertEnumCertificatesInStore(store, nullptr);
  ASSERT_NE(context, nullptr);
  DWORD size = 0;
  // The first call, without a buffer, asks for the size; the second fills a buffer of that size.
  // The buffer is made of max_align_t elements because the block begins with a structure holding
  // pointers.
  ASSERT_TRUE(
      CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size));
  std::vector<std::max_align_t> buffer(size / sizeof(std::max_align_t) + 1);
  ASSERT_TRUE(
      CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size));
  const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
  const auto* begin = reinterpret_cast<const BYTE*>(buffer.data());
  EXPECT_EQ(std::u16string(info->pwszContainerName), u"container ../ 1");
  EXPECT_EQ(std::u16string(info->pwszProvName), u"Some Provider");
  EXPECT_EQ(info->dwProvType, DWORD{PROV_RSA_FULL});
  EXPECT_EQ(info->dwFlags, DWORD{1});
  EXPECT_EQ(info->dwKeySpec, DWORD{AT_SIGNATURE});
  ASSERT_EQ(info->cProvParam, DWORD{1});
  EXPECT_EQ(info->rgProvParam[0].dwParam, DWORD{7});
  EXPECT_EQ(info->rgProvParam[0].dwFlags, DWORD{9});
  EXPECT_EQ(Bytes(info->rgProvParam[0].pbData, info->rgProvParam[0].pbData + 3), (Bytes{1, 2, 3}));
  // Every pointer of the block points into it.
  for (const void* inside :
       {static_cast<const void*>(info->pwszContainerName),
        static_cast<const void*>(info->pwszProvName), static_cast<const void*>(info->rgProvParam),
        static_cast<const void*>(info->rgProvParam[0].pbData)}) {
    // The caller owns a single buffer, so a pointer outside the range from begin to begin + size
    // would lead to memory that the caller does not keep alive.
    EXPECT_GE(static_cast<const BYTE*>(inside), begin);
    EXPECT_LT(static_cast<const BYTE*>(inside), begin + size);
  }
  EXPECT_TRUE(CertFreeCertificateContext(context));
  EXPECT_TRUE(CertCloseStore(store, 0));
}

TEST_F(MyStore, DeletionAndPropertyRemovalPersist) {
  const HCERTSTORE store = OpenMy();
  ASSERT_TRUE(AddEncoded(store, DistinctCertificate(1), CERT_STORE_ADD_NEW));
  ASSERT_TRUE(AddEncoded(store, DistinctCertificate(2), CERT_STORE_ADD_NEW));
  PCCERT_CONTEXT first = CertEnumCertificatesInStore(store, nullptr);
  ASSERT_NE(first, nullptr);
  // The deletion also releases the context it is given, whether or not it succeeds, so `first` is
  // not freed again.
  ASSERT_TRUE(CertDeleteCertificateFromStore(first));
  EXPECT_TRUE(CertCloseStore(store, 0));

  const HCERTSTORE reopened = OpenMy();
  EXPECT_EQ(StoreOrder(reopened), std::vector<Bytes>{DistinctCertificate(2)});
  const PCCERT_CONTEXT left = CertEnumCertificatesInStore(reopened, nullptr);
  std::u16string name = u"c";
  CRYPT_KEY_PROV_INFO info = KeyInfo(name.data(), nullptr, AT_KEYEXCHANGE);
  ASSERT_TRUE(CertSetCertificateContextProperty(left, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
  // A null value removes the property that the line before has set; the reopened store must then
  // answer as if it had never been there.
  ASSERT_TRUE(CertSetCertificateContextProperty(left, CERT_KEY_PROV_INFO_PROP_ID, 0, nullptr));
  EXPECT_TRUE(CertFreeCertificateContext(left));
  EXPECT_TRUE(CertCloseStore(reopened, 0));

  const HCERTSTORE last = OpenMy();
  const PCCERT_CONTEXT context = CertEnumCertificatesInStore(last, nullptr);
  DWORD size = 0;
  // Cleared so that the code read after the call can only come from that call.
  SetLastError(0);
  EXPECT_FALSE(
      CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size));
  EXPECT_EQ(GetLastError(), CRYPT_E_NOT_FOUND);
  EXPECT_TRUE(CertFreeCertificateContext(context));
  EXPECT_TRUE(CertCloseStore(last, 0));
}

// Two handles are open on one store. `early` was opened while it was empty and still shows nothing
// after `writer` adds 1. Adding 2 through `early` gives 1 and 2, and its own view then shows both.
// `writer` has not seen 2, yet its attempt to add 2 fails, because the check is made against the
// file.
TEST_F(MyStore, AStoreOpenedEarlierSeesOtherChangesOnItsNextOpen) {
  const HCERTSTORE early = OpenMy();
  const HCERTSTORE writer = OpenMy();
  ASSERT_TRUE(AddEncoded(writer, DistinctCertificate(1), CERT_STORE_ADD_NEW));
  // The early store keeps the snapshot it read; a change through it works on the file as it is
  // now, so the other store's certificate is not lost.
  EXPECT_TRUE(StoreOrder(early).empty());
  ASSERT_TRUE(AddEncoded(early, DistinctCertificate(2), CERT_STORE_ADD_NEW));
  const std::vector<Bytes> both = {DistinctCertificate(1), DistinctCertificate(2)};
  EXPECT_EQ(StoreOrder(early), both);
  // The same certificate through the stale view is still a duplicate.
  SetLastError(0);
  EXPECT_FALSE(AddEncoded(writer, DistinctCertificate(2), CERT_STORE_ADD_NEW));
  EXPECT_EQ(GetLastError(), CRYPT_E_EXISTS);
  EXPECT_TRUE(CertCloseStore(early, 0));
  EXPECT_TRUE(CertCloseStore(writer, 0));
  const HCERTSTORE later = OpenMy();
  EXPECT_EQ(StoreOrder(later), both);
  EXPECT_TRUE(CertCloseStore(later, 0));
}

TEST_F(MyStore, FolderAndFilesArePrivate) {
  const HCERTSTORE store = OpenMy();
  ASSERT_TRUE(AddEncoded(store, DistinctCertificate(1), CERT_STORE_ADD_NEW));
  EXPECT_TRUE(CertCloseStore(store, 0));
  EXPECT_EQ(ModeOf(folder_), 0700u);
  EXPECT_EQ(ModeOf(folder_ / "stores"), 0700u);
  EXPECT_EQ(ModeOf(StoreFilePath()), 0600u);
  EXPECT_EQ(ModeOf(folder_ / "stores" / "MY.lock"), 0600u);
  // No temporary file is left behind.
  std::vector<std::string> names;
  // The list is exact, so it also shows that an addition through an opened store makes no index
  // file. It is sorted first because a directory is walked in no fixed order.
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "stores")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"MY.lock", "MY.store"}));
}

TEST_F(MyStore, AWriteRemovesTemporariesOfWritersThatDied) {
  const HCERTSTORE store = OpenMy();
  ASSERT_TRUE(AddEncoded(store, DistinctCertificate(1), CERT_STORE_ADD_NEW));
  // Both names have the shape of a temporary, a dot, the store file's name and a suffix, and
  // differ only in the store they belong to. The next addition to MY must remove the first and
  // leave the second.
  const std::filesystem::path abandoned = folder_ / "stores" / ".MY.store.Ab12Cd";
  const std::filesystem::path other = folder_ / "stores" / ".CA.store.Ab12Cd";
  WriteFile(abandoned, Bytes{1, 2, 3});
  WriteFile(other, Bytes{1, 2, 3});
  ASSERT_TRUE(AddEncoded(store, DistinctCertificate(2), CERT_STORE_ADD_NEW));
  EXPECT_TRUE(CertCloseStore(store, 0));
  EXPECT_FALSE(std::filesystem::exists(abandoned));
  // Another store's temporaries are that store's writers' business.
  EXPECT_TRUE(std::filesystem::exists(other));
}

struct NameCase {
  const char* label;
  std::u16string name;
  // The name expected in the stores folder. Letters are in upper case, digits stay, and each other
  // character becomes a percent sign and four hex digits: "../x" gives %002E%002E%002FX.store.
  const char* file;
};

// Letters are folded to upper case first: system store names ignore case.
class StoreNames : public PlatformFolderTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(StoreNames, BecomeEncodedFileNamesInTheStoresFolder) {
  const HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                         CERT_SYSTEM_STORE_CURRENT_USER, GetParam().name.c_str());
  ASSERT_NE(store, nullptr) << std::hex << GetLastError();
  ASSERT_TRUE(AddEncoded(store, DistinctCertificate(1), CERT_STORE_ADD_NEW));
  EXPECT_TRUE(CertCloseStore(store, 0));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "stores" / GetParam().file));
  // Nothing was made outside the stores folder.
  std::size_t entries = 0;
  // Counts folders as well as files, from the test's root down, so a file made beside the platform
  // folder would raise the number above 4.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 4u);  // platform, stores, the store file, its lock file
}

// "Parent" and "Absolute" would lead out of the folder if their dots and slashes were used as they
// are. "Percent" shows that the percent sign is encoded itself: "%41" becomes %002541 and cannot
// be taken for an escaped character.
INSTANTIATE_TEST_SUITE_P(
    Names, StoreNames,
    ::testing::Values(NameCase{"My", u"My", "MY.store"},
                      NameCase{"Parent", u"../x", "%002E%002E%002FX.store"},
                      NameCase{"Absolute", u"/etc/passwd", "%002FETC%002FPASSWD.store"},
                      NameCase{"Percent", u"%41", "%002541.store"},
                      NameCase{"Dot", u".", "%002E.store"},
                      NameCase{"NonAscii", u"\u00c4\u4e2d", "%00C4%4E2D.store"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.label; });

TEST_F(MyStore, NamesDifferingInLetterCaseAreOneStore) {
  const HCERTSTORE upper = OpenMy();
  ASSERT_TRUE(AddEncoded(upper, DistinctCertificate(1), CERT_STORE_ADD_NEW));
  EXPECT_TRUE(CertCloseStore(upper, 0));
  // Opens through the other call for system stores, with the name in lower case, and must find the
  // certificate added under "MY".
  const HCERTSTORE lower = CertOpenSystemStoreW(0, u"my");
  EXPECT_EQ(StoreOrder(lower).size(), 1u);
  EXPECT_TRUE(CertCloseStore(lower, 0));
}

TEST_F(MyStore, FolderFollowsXdgDataHomeThenHome) {
  ::unsetenv("QLSIGN_PLATFORM_DIR");
  const char* saved_xdg = std::getenv("XDG_DATA_HOME");
  const char* saved_home = std::getenv("HOME");
  // Copied before the variables are changed, since setenv may invalidate what getenv returned.
  // Further down, the old pointers serve just to tell whether a variable had been set.
  const std::string xdg = saved_xdg ? saved_xdg : "";
  const std::string home = saved_home ? saved_home : "";
  ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
  HCERTSTORE store = OpenMy();
  EXPECT_NE(store, nullptr);
  EXPECT_TRUE(CertCloseStore(store, 0));
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "xdg" / "qlsigncsp" / "stores"));
  // The xdg folder did not exist before, so the open had to make it, and parents made on the way
  // are private too.
  EXPECT_EQ(ModeOf(root_ / "xdg"), 0700u);

  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", (root_ / "home").c_str(), 1);
  // With XDG_DATA_HOME gone, the folder moves below HOME within the same process, so the place is
  // worked out again for a later open.
  store = OpenMy();
  EXPECT_NE(store, nullptr);
  EXPECT_TRUE(CertCloseStore(store, 0));
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "home" / ".local" / "share" / "qlsigncsp"));

  if (saved_xdg) ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  if (saved_home) ::setenv("HOME", home.c_str(), 1);
}

// Damage to a store file of two certificates, each case as a change of its bytes.
struct DamageCase {
  const char* label;
  // Edits a copy of the whole file in place; the edited copy is then written over the store file.
  void (*damage)(Bytes& bytes);
};

class DamagedFile : public PlatformFolderTest, public ::testing::WithParamInterface<DamageCase> {
 protected:
  // The base class comes first, because the store needs its folder. Afterwards the damaged bytes
  // are on disk and the whole ones are kept in `intact_`, so a test that wants to start from a
  // sound file has to write them back first.
  void SetUp() override {
    PlatformFolderTest::SetUp();
    const HCERTSTORE store = OpenMy();
    ASSERT_TRUE(AddEncoded(store, DistinctCertificate(1), CERT_STORE_ADD_NEW));
    ASSERT_TRUE(AddEncoded(store, DistinctCertificate(2), CERT_STORE_ADD_NEW));
    ASSERT_TRUE(CertCloseStore(store, 0));
    intact_ = ReadFile(StoreFilePath());
    damaged_ = intact_;
    GetParam().damage(damaged_);
    WriteFile(StoreFilePath(), damaged_);
  }
  Bytes intact_;
  Bytes damaged_;
};

TEST_P(DamagedFile, FailsTheOpenAndStaysAsItIs) {
  SetLastError(0);
  EXPECT_EQ(OpenMy(), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_DATA});
  // A failed open neither repairs nor replaces the file: what can still be rescued from it stays
  // there.
  EXPECT_EQ(ReadFile(StoreFilePath()), damaged_);
}

TEST_P(DamagedFile, IsNotOverwrittenByAStoreOpenedBefore) {
  // The store is opened while the file is whole and changed after another hand damaged it.
  WriteFile(StoreFilePath(), intact_);
  const HCERTSTORE store = OpenMy();
  ASSERT_NE(store, nullptr);
  WriteFile(StoreFilePath(), damaged_);
  SetLastError(0);
  // The handle still has a good snapshot of two certificates. The addition must read the file
  // again and fail, and not write that snapshot over the damaged bytes.
  EXPECT_FALSE(AddEncoded(store, DistinctCertificate(3), CERT_STORE_ADD_NEW));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_DATA});
  EXPECT_EQ(ReadFile(StoreFilePath()), damaged_);
  EXPECT_TRUE(CertCloseStore(store, 0));
}

// A store written in the format before is read as it is, and its next change writes it anew in
// the current one, with every certificate and property it held.
TEST_F(MyStore, UpgradesAFileOfTheFormatBeforeLosingNothing) {
  cryptoapi::StoreContents old;
  for (const BYTE tag : {1, 2}) {
    const Bytes der = DistinctCertificate(tag);
    // The property's value starts with the tag, {1, 7} and {2, 7}, so values swapped between the
    // two certificates during the upgrade would show.
    old.Append(cryptoapi::SharedBytes::Copy(der), cryptoapi::Sha1Of(der), {{0x8000, {tag, 7}}});
  }
  // The file is written before any store is opened in this test, so its folder has to be made by
  // hand.
  std::filesystem::create_directories(StoreFilePath().parent_path());
  WriteFile(StoreFilePath(), cryptoapi::EncodeStoreFileVersion1(old));

  HCERTSTORE store = OpenMy();
  ASSERT_NE(store, nullptr) << std::hex << GetLastError();
  EXPECT_EQ(StoreOrder(store),
            (std::vector<Bytes>{DistinctCertificate(1), DistinctCertificate(2)}));
  ASSERT_TRUE(AddEncoded(store, DistinctCertificate(3), CERT_STORE_ADD_NEW));
  ASSERT_TRUE(CertCloseStore(store, 0));
  EXPECT_FALSE(cryptoapi::IsStoreFileVersion1(ReadFile(StoreFilePath())));

  store = OpenMy();
  const std::vector<Bytes> all = {DistinctCertificate(1), DistinctCertificate(2),
                                  DistinctCertificate(3)};
  EXPECT_EQ(StoreOrder(store), all);
  EXPECT_TRUE(CertCloseStore(store, 0));
  // Decodes the raw file because StoreOrder shows certificates but not their properties.
  const cryptoapi::StoreContents upgraded = cryptoapi::DecodeStoreFile(
      std::make_shared<const std::vector<BYTE>>(ReadFile(StoreFilePath())));
  ASSERT_EQ(upgraded.certificates.size(), 3u);
  EXPECT_EQ(upgraded.certificates[0].properties, (cryptoapi::PropertyMap{{0x8000, {1, 7}}}));
  EXPECT_EQ(upgraded.certificates[1].properties, (cryptoapi::PropertyMap{{0x8000, {2, 7}}}));
}

// Bytes past the committed end are what an addition killed before it finished leaves: readers
// pass over them, and the next writer cuts them off before it appends.
TEST_F(MyStore, PassesOverAnUnfinishedAdditionAndCutsItOff) {
  HCERTSTORE store = OpenMy();
  ASSERT_TRUE(AddEncoded(store, DistinctCertificate(1), CERT_STORE_ADD_NEW));
  ASSERT_TRUE(CertCloseStore(store, 0));
  const Bytes intact = ReadFile(StoreFilePath());
  Bytes unfinished = intact;
  const Bytes half = DistinctCertificate(2);
  // Half of a certificate's bytes behind a complete file, with nothing changed in front of them,
  // so the file still describes one certificate.
  unfinished.insert(unfinished.end(), half.begin(), half.begin() + half.size() / 2);
  WriteFile(StoreFilePath(), unfinished);

  store = OpenMy();
  ASSERT_NE(store, nullptr) << std::hex << GetLastError();
  EXPECT_EQ(StoreOrder(store), std::vector<Bytes>{DistinctCertificate(1)});
  ASSERT_TRUE(AddEncoded(store, DistinctCertificate(3), CERT_STORE_ADD_NEW));
  ASSERT_TRUE(CertCloseStore(store, 0));
  const Bytes after = ReadFile(StoreFilePath());
  // Also guards the comparison below, which reads as many bytes of `after` as `intact` has.
  ASSERT_GT(after.size(), intact.size());
  // The half addition is gone: the new batch follows the old one's last byte.
  EXPECT_TRUE(std::equal(intact.begin() + 56, intact.end(), after.begin() + 56));
  store = OpenMy();
  EXPECT_EQ(StoreOrder(store),
            (std::vector<Bytes>{DistinctCertificate(1), DistinctCertificate(3)}));
  EXPECT_TRUE(CertCloseStore(store, 0));
}

// A file of no bytes is damage and not an empty store, so it fails the open too. A missing last
// byte is refused although extra bytes at the end are passed over: the file must hold at least
// what it says was committed.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedFile,
    ::testing::Values(DamageCase{"ByteFlippedInACertificate",
                                 [](Bytes& b) { b[b.size() / 2] ^= 0x01; }},
                      DamageCase{"ByteFlippedInTheChecksum", [](Bytes& b) { b.back() ^= 0x80; }},
                      DamageCase{"CutInTheMiddle", [](Bytes& b) { b.resize(b.size() / 2); }},
                      DamageCase{"LastByteMissing", [](Bytes& b) { b.pop_back(); }},
                      DamageCase{"CutToNothing", [](Bytes& b) { b.clear(); }},
                      DamageCase{"NotAStoreFile", [](Bytes& b) { b.assign(64, 'x'); }}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.label; });

}  // namespace
}  // namespace qlsign::test

namespace qlsign::test {
namespace {

// Many certificates in one change: all of them in order, a twin given once, or none at all when
// one is no certificate.
class BatchAdd : public PlatformFolderTest {
 protected:
  // Passes parallel arrays of pointers and sizes. The pointers lead into `certificates`, which
  // must stay unchanged during the call. When contexts are wanted, `out` gets one null slot for
  // each certificate beforehand, so a slot left unfilled can be told apart.
  static BOOL AddAll(HCERTSTORE store, const std::vector<Bytes>& certificates,
                     std::vector<PCCERT_CONTEXT>* out) {
    std::vector<const BYTE*> encoded;
    std::vector<DWORD> sizes;
    for (const Bytes& der : certificates) {
      encoded.push_back(der.data());
      sizes.push_back(static_cast<DWORD>(der.size()));
    }
    if (out != nullptr) out->assign(certificates.size(), nullptr);
    return QLSignAddEncodedCertificatesToStore(
        store, X509_ASN_ENCODING, static_cast<DWORD>(certificates.size()), encoded.data(),
        sizes.data(), CERT_STORE_ADD_USE_EXISTING, out != nullptr ? out->data() : nullptr);
  }
};

TEST_F(BatchAdd, AddsAllInOrderAndGivesATwinOnce) {
  HCERTSTORE store = OpenMy();
  ASSERT_TRUE(AddEncoded(store, DistinctCertificate(1), CERT_STORE_ADD_NEW));
  std::vector<PCCERT_CONTEXT> added;
  // The store holds 1 and the batch is 2, 1, 3, 2. Certificate 1 is there already and the second 2
  // repeats the first, so the store ends as 1, 2, 3.
  ASSERT_TRUE(AddAll(store,
                     {DistinctCertificate(2), DistinctCertificate(1), DistinctCertificate(3),
                      DistinctCertificate(2)},
                     &added))
      << std::hex << GetLastError();
  // Four slots come back for two new certificates. The twins get a context too, and each slot is a
  // reference that the caller frees separately.
  for (const PCCERT_CONTEXT context : added) {
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(CertFreeCertificateContext(context));
  }
  ASSERT_TRUE(CertCloseStore(store, 0));
  store = OpenMy();
  EXPECT_EQ(StoreOrder(store), (std::vector<Bytes>{DistinctCertificate(1), DistinctCertificate(2),
                                                   DistinctCertificate(3)}));
  EXPECT_TRUE(CertCloseStore(store, 0));
}

TEST_F(BatchAdd, AddsNoneWhenOneIsNoCertificate) {
  HCERTSTORE store = OpenMy();
  ASSERT_TRUE(AddEncoded(store, DistinctCertificate(1), CERT_STORE_ADD_NEW));
  const Bytes before = ReadFile(StoreFilePath());
  // The good certificate comes first, so an implementation that wrote entries one after another
  // would have stored it before meeting the bad one.
  EXPECT_FALSE(AddAll(store, {DistinctCertificate(2), Bytes{0x30, 0x03, 1, 2, 3}}, nullptr));
  EXPECT_EQ(ReadFile(StoreFilePath()), before);
  // The handle's own view must be as unchanged as the file, with no trace of the certificate that
  // was valid.
  EXPECT_EQ(StoreOrder(store), std::vector<Bytes>{DistinctCertificate(1)});
  EXPECT_TRUE(CertCloseStore(store, 0));
}

}  // namespace
}  // namespace qlsign::test

namespace qlsign::test {
namespace {

// Additions through the store's thumbprint index, which read none of the store's certificates.
class IndexedAppend : public PlatformFolderTest {
 protected:
  // Works by store name and opens no handle. The name is in lower case on purpose of the check: it
  // has to reach the same MY files that the other helpers read.
  static BOOL Append(const std::vector<Bytes>& certificates, DWORD disposition) {
    std::vector<const BYTE*> encoded;
    std::vector<DWORD> sizes;
    for (const Bytes& der : certificates) {
      encoded.push_back(der.data());
      sizes.push_back(static_cast<DWORD>(der.size()));
    }
    return QLSignAppendEncodedCertificatesToSystemStore(
        u"my", X509_ASN_ENCODING, static_cast<DWORD>(certificates.size()), encoded.data(),
        sizes.data(), disposition, nullptr);
  }
  static std::vector<Bytes> Certificates(std::initializer_list<BYTE> tags) {
    std::vector<Bytes> certificates;
    for (const BYTE tag : tags) certificates.push_back(DistinctCertificate(tag));
    return certificates;
  }
  // Reads through a new open, so the result reflects the store file and not the index that the
  // additions went through.
  static std::vector<Bytes> Stored() {
    const HCERTSTORE store = OpenMy();
    EXPECT_NE(store, nullptr) << std::hex << GetLastError();
    std::vector<Bytes> certificates = StoreOrder(store);
    CertCloseStore(store, 0);
    return certificates;
  }
  [[nodiscard]] std::filesystem::path IndexPath() const { return folder_ / "stores" / "MY.index"; }
};

// Each case starts from a store of 1 and 2 and adds one batch. Where `succeeds` is false,
// `expected` has to repeat the starting tags, because a refused batch leaves the file byte for
// byte as it was.
struct TwinCase {
  const char* label;
  DWORD disposition;
  std::vector<BYTE> added;  // tags, onto a store of 1 and 2
  bool succeeds;
  std::vector<BYTE> expected;  // the store's tags afterwards
};

class AppendTwins : public IndexedAppend, public ::testing::WithParamInterface<TwinCase> {};

TEST_P(AppendTwins, AreFoundInTheStoreAndInTheBatch) {
  const TwinCase& c = GetParam();
  ASSERT_TRUE(Append(Certificates({1, 2}), CERT_STORE_ADD_NEW)) << std::hex << GetLastError();
  const Bytes before = ReadFile(StoreFilePath());
  std::vector<Bytes> added;
  for (const BYTE tag : c.added) added.push_back(DistinctCertificate(tag));
  SetLastError(0);
  EXPECT_EQ(Append(added, c.disposition) != FALSE, c.succeeds);
  if (!c.succeeds) {
    EXPECT_EQ(GetLastError(), DWORD(CRYPT_E_EXISTS));
    EXPECT_EQ(ReadFile(StoreFilePath()), before);
  }
  std::vector<Bytes> expected;
  for (const BYTE tag : c.expected) expected.push_back(DistinctCertificate(tag));
  EXPECT_EQ(Stored(), expected);
}

// USE_EXISTING with 2, 3, 1, 3 adds a single 3. ALWAYS with 2, 3, 3 keeps the twins and gives 1,
// 2, 2, 3, 3. REPLACE_EXISTING with 1, 3 takes the old 1 out and puts the new one at the end,
// which gives 2, 1, 3. NEW refuses the batch 3, 2 as a whole, so 3 is not stored either.
INSTANTIATE_TEST_SUITE_P(
    Dispositions, AppendTwins,
    ::testing::Values(
        TwinCase{"NewOfOnePresent", CERT_STORE_ADD_NEW, {3, 2}, false, {1, 2}},
        TwinCase{"NewTwiceInTheBatch", CERT_STORE_ADD_NEW, {3, 3}, false, {1, 2}},
        TwinCase{"NewOfNonePresent", CERT_STORE_ADD_NEW, {3, 4}, true, {1, 2, 3, 4}},
        TwinCase{"UseExisting", CERT_STORE_ADD_USE_EXISTING, {2, 3, 1, 3}, true, {1, 2, 3}},
        TwinCase{"Always", CERT_STORE_ADD_ALWAYS, {2, 3, 3}, true, {1, 2, 2, 3, 3}},
        TwinCase{"ReplaceExisting", CERT_STORE_ADD_REPLACE_EXISTING, {1, 3}, true, {2, 1, 3}}),
    [](const ::testing::TestParamInfo<TwinCase>& info) { return info.param.label; });

// The contexts handed out are the caller's certificates, each of its own, for a twin already in
// the store too; none is handed out when the addition fails.
TEST_F(IndexedAppend, HandsOutAContextOfItsOwnForEachCertificate) {
  // Certificate 1 is stored beforehand and the batch is 2, 1, so the first slot stands for a new
  // certificate and the second for a twin. Both must carry the bytes passed in at their own
  // position.
  ASSERT_TRUE(Append(Certificates({1}), CERT_STORE_ADD_NEW));
  const std::vector<Bytes> added = Certificates({2, 1});
  const std::vector<const BYTE*> encoded = {added[0].data(), added[1].data()};
  const std::vector<DWORD> sizes = {static_cast<DWORD>(added[0].size()),
                                    static_cast<DWORD>(added[1].size())};
  PCCERT_CONTEXT contexts[2] = {};
  ASSERT_TRUE(QLSignAppendEncodedCertificatesToSystemStore(u"MY", X509_ASN_ENCODING, 2,
                                                           encoded.data(), sizes.data(),
                                                           CERT_STORE_ADD_USE_EXISTING, contexts));
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_NE(contexts[i], nullptr);
    EXPECT_EQ(
        Bytes(contexts[i]->pbCertEncoded, contexts[i]->pbCertEncoded + contexts[i]->cbCertEncoded),
        added[i]);
    DWORD size = 0;
    EXPECT_FALSE(
        CertGetCertificateContextProperty(contexts[i], CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size));
    EXPECT_TRUE(CertFreeCertificateContext(contexts[i]));
  }
  // Both certificates are in the store by now, so ADD_NEW refuses the batch. The slots must be
  // null afterwards, which leaves the caller nothing to free.
  PCCERT_CONTEXT refused[2] = {};
  EXPECT_FALSE(QLSignAppendEncodedCertificatesToSystemStore(
      u"MY", X509_ASN_ENCODING, 2, encoded.data(), sizes.data(), CERT_STORE_ADD_NEW, refused));
  EXPECT_EQ(refused[0], nullptr);
  EXPECT_EQ(refused[1], nullptr);
}

// The index is derived: whatever became of it, or of the store behind its back, the next addition
// finds the twins the store holds and appends after what the store holds now.
struct IndexCase {
  const char* label;
  // Runs between two additions through the index. It must leave certificate 4 in the store, since
  // the test goes on to expect that adding 4 as new is refused.
  void (*befall)(const std::filesystem::path& index);
  // Holds for cases that keep the order of adding; a case that moves a certificate gives its own
  // list.
  std::vector<BYTE> order = {1, 2, 3, 4, 5, 6};  // the store's tags at the end
};

class AfterTheIndex : public IndexedAppend, public ::testing::WithParamInterface<IndexCase> {};

// The store holds 1, 2, 3 before `befall` adds 4 behind the index's back. The batch 2, 5, 3, 6
// must then add just 5 and 6, and a new 4 must be found as a twin. An index believed without a
// check against the store would miss 4 and let it in twice.
TEST_P(AfterTheIndex, TheNextAdditionIsStillRight) {
  ASSERT_TRUE(Append(Certificates({1, 2}), CERT_STORE_ADD_NEW));
  ASSERT_TRUE(Append(Certificates({3}), CERT_STORE_ADD_NEW));
  // Without an index file here, the cases would have nothing to remove or damage and would prove
  // nothing.
  ASSERT_TRUE(std::filesystem::exists(IndexPath()));
  GetParam().befall(IndexPath());
  EXPECT_TRUE(Append(Certificates({2, 5, 3, 6}), CERT_STORE_ADD_USE_EXISTING))
      << std::hex << GetLastError();
  SetLastError(0);
  EXPECT_FALSE(Append(Certificates({4}), CERT_STORE_ADD_NEW));
  EXPECT_EQ(GetLastError(), DWORD(CRYPT_E_EXISTS));
  std::vector<Bytes> expected;
  for (const BYTE tag : GetParam().order) expected.push_back(DistinctCertificate(tag));
  EXPECT_EQ(Stored(), expected);
}

// Deletes the first certificate of "MY" with the bytes `der`.
bool RemoveFromMyForTest(const Bytes& der) {
  const HCERTSTORE store = OpenMy();
  bool removed = false;
  PCCERT_CONTEXT context = nullptr;
  while (!removed && (context = CertEnumCertificatesInStore(store, context)) != nullptr) {
    if (Bytes(context->pbCertEncoded, context->pbCertEncoded + context->cbCertEncoded) == der) {
      removed = CertDeleteCertificateFromStore(context) != FALSE;
      // The deletion has already released the context. Clearing it keeps the call after the loop
      // from freeing it a second time; freeing null does nothing.
      context = nullptr;
      break;
    }
  }
  CertFreeCertificateContext(context);
  CertCloseStore(store, 0);
  return removed;
}

// Another process's addition through the store, which leaves the index behind.
void AddFourThroughTheStore() {
  const HCERTSTORE store = OpenMy();
  ASSERT_TRUE(AddEncoded(store, DistinctCertificate(4), CERT_STORE_ADD_NEW));
  CertCloseStore(store, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Index, AfterTheIndex,
    ::testing::Values(IndexCase{"Missing",
                                [](const std::filesystem::path& index) {
                                  // With no index left, the twins 2, 3 and 4 have to be found from
                                  // the store itself.
                                  std::filesystem::remove(index);
                                  AddFourThroughTheStore();
                                }},
                      IndexCase{"ByteFlipped",
                                [](const std::filesystem::path& index) {
                                  Bytes bytes = ReadFile(index);
                                  // One changed bit in the middle leaves the length right, so the
                                  // damage can be noticed only from the content.
                                  bytes[bytes.size() / 2] ^= 0x10;
                                  WriteFile(index, bytes);
                                  AddFourThroughTheStore();
                                }},
                      IndexCase{"TornByAKilledWriter",
                                [](const std::filesystem::path& index) {
                                  Bytes bytes = ReadFile(index);
                                  // Cuts off the last 7 bytes, so the index ends before its data
                                  // does.
                                  bytes.resize(bytes.size() - 7);
                                  WriteFile(index, bytes);
                                  AddFourThroughTheStore();
                                }},
                      IndexCase{"OfAnEmptyStore",
                                [](const std::filesystem::path& index) {
                                  // An index that another store's file would have: sealed, but not
                                  // this one's.
                                  cryptoapi::StoreIndex other;
                                  // The index is well formed but names another file id and lists
                                  // no certificates. Taken as this store's own, it would let 2 and
                                  // 3 be added again.
                                  other.covers.file_id = 7;
                                  WriteFile(index, cryptoapi::EncodeStoreIndex(other));
                                  AddFourThroughTheStore();
                                }},
                      IndexCase{"BehindAnAdditionThroughTheStore",
                                [](const std::filesystem::path&) { AddFourThroughTheStore(); }},
                      IndexCase{"BehindAPropertyChange",
                                [](const std::filesystem::path&) {
                                  // The property change comes after the addition, so the file has
                                  // moved on twice since the index was written, the second time
                                  // without a new certificate.
                                  AddFourThroughTheStore();
                                  const HCERTSTORE store = OpenMy();
                                  PCCERT_CONTEXT first =
                                      CertEnumCertificatesInStore(store, nullptr);
                                  std::u16string container = u"c";
                                  CRYPT_KEY_PROV_INFO info =
                                      KeyInfo(container.data(), nullptr, AT_SIGNATURE);
                                  EXPECT_TRUE(CertSetCertificateContextProperty(
                                      first, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
                                  CertFreeCertificateContext(first);
                                  CertCloseStore(store, 0);
                                }},
                      IndexCase{"OfAFileRewrittenByARemoval",
                                [](const std::filesystem::path&) {
                                  AddFourThroughTheStore();
                                  // A rewrite under a new file id, of one certificate fewer and
                                  // then one more.
                                  ASSERT_TRUE(RemoveFromMyForTest(DistinctCertificate(1)));
                                  // After the removal the store is 2, 3, 4, and adding 1 again
                                  // gives 2, 3, 4, 1. It holds four certificates, as it would have
                                  // without the removal, so a count alone would not tell that the
                                  // file was rewritten.
                                  const HCERTSTORE store = OpenMy();
                                  ASSERT_TRUE(AddEncoded(store, DistinctCertificate(1),
                                                         CERT_STORE_ADD_NEW));
                                  CertCloseStore(store, 0);
                                },
                                {2, 3, 4, 1, 5, 6}}),
    [](const ::testing::TestParamInfo<IndexCase>& info) { return info.param.label; });

// An addition reads the index, not the old batches: damage to an old certificate is reported by
// the next open of the store, as before; a damaged header or a file cut short refuses the
// addition, and the file stays as it is.
TEST_F(IndexedAppend, DamageToAnOldCertificateIsReportedByTheNextOpen) {
  // Written here, so that this process has parsed none of it, as the next process to open it.
  cryptoapi::StoreContents contents;
  for (const Bytes& der : Certificates({1, 2})) {
    contents.Append(cryptoapi::SharedBytes::Copy(der), cryptoapi::Sha1Of(der), {});
  }
  std::filesystem::create_directories(StoreFilePath().parent_path());
  WriteFile(StoreFilePath(), cryptoapi::EncodeStoreFile(contents));
  ASSERT_TRUE(Append(Certificates({3}), CERT_STORE_ADD_NEW));
  Bytes bytes = ReadFile(StoreFilePath());
  // Changes a bit behind the header, among the certificates stored earlier, and leaves the header
  // and the file's length as they were.
  bytes[cryptoapi::kStoreHeaderSize + 200] ^= 0x01;
  WriteFile(StoreFilePath(), bytes);
  // Succeeds on a file that can no longer be opened. Success of an addition through the index
  // therefore says nothing about the certificates stored before it.
  EXPECT_TRUE(Append(Certificates({4}), CERT_STORE_ADD_NEW));
  SetLastError(0);
  EXPECT_EQ(OpenMy(), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_DATA});
}

TEST_F(IndexedAppend, ADamagedHeaderOrACutFileRefusesTheAddition) {
  // In contrast to a damaged old certificate, these are noticed by the addition: a changed bit in
  // the header, a file one byte shorter than it should be, and one of 30 bytes that ends inside
  // the header.
  const std::pair<const char*, void (*)(Bytes&)> damages[] = {
      {"header", [](Bytes& b) { b[20] ^= 0x01; }},
      {"cut short", [](Bytes& b) { b.resize(b.size() - 1); }},
      {"cut in the header", [](Bytes& b) { b.resize(30); }},
  };
  for (const auto& [label, damage] : damages) {
    SCOPED_TRACE(label);
    // Removes the store, its lock and its index, so that each round starts without the damage done
    // by the round before.
    std::filesystem::remove_all(folder_ / "stores");
    ASSERT_TRUE(Append(Certificates({1, 2}), CERT_STORE_ADD_NEW));
    ASSERT_TRUE(Append(Certificates({3}), CERT_STORE_ADD_NEW));
    Bytes bytes = ReadFile(StoreFilePath());
    damage(bytes);
    WriteFile(StoreFilePath(), bytes);
    SetLastError(0);
    // Certificate 4 is in none of the files and USE_EXISTING accepts twins, so the refusal cannot
    // come from a duplicate.
    EXPECT_FALSE(Append(Certificates({4}), CERT_STORE_ADD_USE_EXISTING));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_DATA});
    EXPECT_EQ(ReadFile(StoreFilePath()), bytes);
  }
}

// A store of the format before is upgraded by the store's own path, losing nothing.
TEST_F(IndexedAppend, UpgradesAFileOfTheFormatBefore) {
  cryptoapi::StoreContents old;
  const Bytes der = DistinctCertificate(1);
  old.Append(cryptoapi::SharedBytes::Copy(der), cryptoapi::Sha1Of(der), {{0x8000, {1, 7}}});
  std::filesystem::create_directories(StoreFilePath().parent_path());
  WriteFile(StoreFilePath(), cryptoapi::EncodeStoreFileVersion1(old));
  // Certificate 1 is already in the old file and 2 is new, so one call has to find the twin,
  // upgrade the file and add. The property of 1 must survive, which shows that its stored entry
  // was kept and not replaced by the one passed in.
  ASSERT_TRUE(Append(Certificates({1, 2}), CERT_STORE_ADD_USE_EXISTING));
  EXPECT_FALSE(cryptoapi::IsStoreFileVersion1(ReadFile(StoreFilePath())));
  const cryptoapi::StoreContents upgraded = cryptoapi::DecodeStoreFile(
      std::make_shared<const std::vector<BYTE>>(ReadFile(StoreFilePath())));
  ASSERT_EQ(upgraded.certificates.size(), 2u);
  EXPECT_EQ(upgraded.certificates[0].properties, (cryptoapi::PropertyMap{{0x8000, {1, 7}}}));
  // A second addition then works on the upgraded file, where the current format applies from the
  // start.
  ASSERT_TRUE(Append(Certificates({3}), CERT_STORE_ADD_NEW));
  EXPECT_EQ(Stored(), Certificates({1, 2, 3}));
}

TEST_F(IndexedAppend, RefusesNoCertificateAndBadArgumentsAddingNothing) {
  ASSERT_TRUE(Append(Certificates({1}), CERT_STORE_ADD_NEW));
  const Bytes before = ReadFile(StoreFilePath());
  EXPECT_FALSE(Append({DistinctCertificate(2), Bytes{0x30, 0x03, 1, 2, 3}}, CERT_STORE_ADD_NEW));
  // 0 is none of the dispositions, so the call is refused although the certificate itself is good.
  EXPECT_FALSE(Append(Certificates({2}), 0));
  // A null pointer with a size of 10 claims bytes that are not there; the call must report an
  // invalid argument and not read them.
  const BYTE* none = nullptr;
  const DWORD size = 10;
  SetLastError(0);
  EXPECT_FALSE(QLSignAppendEncodedCertificatesToSystemStore(u"", X509_ASN_ENCODING, 1, &none, &size,
                                                            CERT_STORE_ADD_NEW, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(E_INVALIDARG));
  // One comparison after the three refusals is enough: a write by any of them would show here.
  EXPECT_EQ(ReadFile(StoreFilePath()), before);
}

}  // namespace
}  // namespace qlsign::test
