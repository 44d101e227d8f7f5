// Names from callers (container names, provider names, store names) that look like paths, hold
// control characters or are very long never reach outside the platform folder or a file of
// another name: each works as a plain name, or fails with the platform's error.
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/expect_fails_with.h"
#include "common/key_container_calls.h"
#include "cryptoapi.h"
#include "cryptoapi/administration.h"
#include "cryptoapi/store_test_support.h"

namespace qlsign::test {
namespace {

struct Name {
  const char* what;
  std::u16string text;
  bool fits;  // short enough to be a container's or a provider's name
};

const std::vector<Name>& NamesFromCallers() {
  static const std::vector<Name> names = {
      {"slash", u"/", true},
      {"dot dot", u"..", true},
      {"dot", u".", true},
      {"up twice", u"../../x", true},
      {"absolute", u"/etc/passwd", true},
      {"inner slash", u"a/b", true},
      {"backslashes", u"..\\..\\x", true},
      {"up to the parent", u"../../../../outside", true},
      {"control characters", u"\x01\x1b[31m\n\t\x7f", true},
      {"looks encoded", u"%002F..%002F", true},
      {"leading dot", u".hidden", true},
      {"300 characters", std::u16string(300, u'a'), false},
      {"300 with slashes", std::u16string(300, u'/'), false},
      {"10000 characters", std::u16string(10000, u'.'), false},
  };
  return names;
}

// Everything below `folder`, relative to it.
std::set<std::string> Listing(const std::filesystem::path& folder) {
  std::set<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    paths.insert(std::filesystem::relative(entry.path(), folder).string());
  }
  return paths;
}

std::string Narrow(const std::u16string& text) {
  return std::string(text.begin(), text.end());  // the names above are ASCII
}

class HostileNames : public PlatformFolderTest {
 protected:
  void SetUp() override {
    PlatformFolderTest::SetUp();
    // The platform folder with its sub-folders, and a file beside it that a name might reach.
    CertCloseStore(OpenMy(), 0);
    WriteFile(root_ / "x", Bytes{1});
    WriteFile(root_ / "outside", Bytes{2});
    beside_ = ListingBeside();
  }

  // What is beside the platform folder, in its parent.
  std::set<std::string> ListingBeside() const {
    std::set<std::string> paths = Listing(root_);
    std::erase_if(paths, [](const std::string& path) { return path.starts_with("platform"); });
    return paths;
  }

  // Nothing outside the platform folder changed, and every name inside is an encoded one: no
  // component holds a character a path gives meaning to, and none is "." or "..".
  void ExpectEverythingInsideEncoded() const {
    EXPECT_EQ(ListingBeside(), beside_);
    EXPECT_EQ(Bytes{1}, ReadFile(root_ / "x"));
    const std::regex encoded("[A-Za-z0-9_%-]+(\\.[a-z]+)?");
    for (const std::string& path : Listing(folder_)) {
      for (const auto& component : std::filesystem::path(path)) {
        EXPECT_TRUE(std::regex_match(component.string(), encoded)) << path;
      }
    }
  }

  std::set<std::string> beside_;
};

TEST_F(HostileNames, AreContainerNamesLikeAnyOther) {
  HCRYPTPROV scan = 0;
  ASSERT_TRUE(CryptAcquireContextW(&scan, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  for (const Name& name : NamesFromCallers()) {
    SCOPED_TRACE(name.what);
    HCRYPTPROV provider = 0;
    if (!name.fits) {
      EXPECT_FAILS_WITH(CryptAcquireContextW(&provider, name.text.c_str(), nullptr, PROV_RSA_FULL,
                                             CRYPT_NEWKEYSET),
                        NTE_BAD_KEYSET_PARAM);
      EXPECT_FAILS_WITH(
          CryptAcquireContextW(&provider, name.text.c_str(), nullptr, PROV_RSA_FULL, 0),
          NTE_BAD_KEYSET_PARAM);
      continue;
    }
    ASSERT_TRUE(
        CryptAcquireContextW(&provider, name.text.c_str(), nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET))
        << std::hex << GetLastError();
    HCRYPTKEY key = 0;
    EXPECT_TRUE(CryptGenKey(provider, AT_SIGNATURE, 512 << 16, &key));
    EXPECT_TRUE(CryptDestroyKey(key));
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
    // Listed under its own name, and the only container.
    EXPECT_EQ(Enumerate(scan), std::vector<std::string>{Narrow(name.text)});
    ExpectEverythingInsideEncoded();
    ASSERT_TRUE(CryptAcquireContextW(&provider, name.text.c_str(), nullptr, PROV_RSA_FULL, 0));
    EXPECT_TRUE(CryptGetUserKey(provider, AT_SIGNATURE, &key));
    EXPECT_TRUE(CryptDestroyKey(key));
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
    EXPECT_TRUE(CryptAcquireContextW(&provider, name.text.c_str(), nullptr, PROV_RSA_FULL,
                                     CRYPT_DELETEKEYSET));
    EXPECT_TRUE(Enumerate(scan).empty());
  }
  EXPECT_TRUE(CryptReleaseContext(scan, 0));
  ExpectEverythingInsideEncoded();
}

TEST_F(HostileNames, AreProviderNamesLikeAnyOther) {
  for (const Name& name : NamesFromCallers()) {
    SCOPED_TRACE(name.what);
    HCRYPTPROV provider = 0;
    // No provider of that name yet, and looking for one touches nothing.
    EXPECT_FAILS_WITH(CryptAcquireContextW(&provider, nullptr, name.text.c_str(), PROV_RSA_FULL,
                                           CRYPT_VERIFYCONTEXT),
                      NTE_KEYSET_NOT_DEF);
    ExpectEverythingInsideEncoded();
    if (!name.fits) {
      EXPECT_FAILS_WITH(QLSignAddTokenProvider(name.text.c_str(), PROV_RSA_FULL, "1234", "5678"),
                        NTE_BAD_KEYSET_PARAM);
      continue;
    }
    ASSERT_TRUE(QLSignAddTokenProvider(name.text.c_str(), PROV_RSA_FULL, "1234", "5678"))
        << std::hex << GetLastError();
    ASSERT_TRUE(CryptAcquireContextW(&provider, nullptr, name.text.c_str(), PROV_RSA_FULL,
                                     CRYPT_NEWKEYSET | CRYPT_SILENT))
        << std::hex << GetLastError();
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
    ExpectEverythingInsideEncoded();
    EXPECT_TRUE(QLSignRemoveTokenProvider(name.text.c_str()));
  }
  ExpectEverythingInsideEncoded();
}

TEST_F(HostileNames, AreStoreNamesLikeAnyOther) {
  for (const Name& name : NamesFromCallers()) {
    SCOPED_TRACE(name.what);
    const HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                           CERT_SYSTEM_STORE_CURRENT_USER, name.text.c_str());
    if (store == nullptr) {
      // A name too long for a file name of the platform's folder.
      EXPECT_FALSE(name.fits);
      EXPECT_EQ(GetLastError(), DWORD(CRYPT_E_FILE_ERROR));
      continue;
    }
    EXPECT_TRUE(AddEncoded(store, DistinctCertificate(7), CERT_STORE_ADD_NEW))
        << std::hex << GetLastError();
    EXPECT_TRUE(CertCloseStore(store, 0));
    ExpectEverythingInsideEncoded();
  }
  // "MY" is none of them.
  const HCERTSTORE my = OpenMy();
  EXPECT_TRUE(StoreOrder(my).empty());
  EXPECT_TRUE(CertCloseStore(my, 0));
}

}  // namespace
}  // namespace qlsign::test
