// Key containers of the software provider and their RSA keys: the lifecycle through
// CryptAcquireContextW, the container files in the platform folder (names, modes, damage),
// PP_ENUMCONTAINERS, and key generation, import, export and KP_CERTIFICATE. Each test has a
// platform folder of its own.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "common/key_container_calls.h"
#include "cryptoapi.h"
#include "keys/rsa_key_blob.h"
#include "container_test_support.h"
#include "store_test_support.h"
#include "common/expect_fails_with.h"

namespace qlsign::test {
namespace {

// Put into output variables before a call that should fail; finding it there afterwards shows that
// the call wrote nothing.
constexpr HCRYPTPROV kSentinel = 0xC0FFEE;
// CryptGenKey takes the key length in the upper 16 bits of its flags, which leaves the lower half
// for flags such as CRYPT_EXPORTABLE. 1024 << 16 is 0x04000000.
constexpr DWORD kBits1024 = 1024 << 16;

class Containers : public ContainerHandlesTest {
 protected:
  // The tests read, damage and plant files here directly, so this path has to follow the
  // provider's own folder layout.
  std::filesystem::path ContainersFolder() const {
    return folder_ / "providers" / "software" / "containers";
  }
};

// Asks twice: a null buffer gives the size, terminator included, and the second call fills the
// text. The '?' filling makes a missing terminator show up in the check of the last character,
// which is then dropped.
std::string TextParameter(HCRYPTPROV provider, DWORD parameter) {
  DWORD size = 0;
  EXPECT_TRUE(CryptGetProvParam(provider, parameter, nullptr, &size, 0));
  std::string text(size, '?');
  EXPECT_TRUE(
      CryptGetProvParam(provider, parameter, reinterpret_cast<BYTE*>(text.data()), &size, 0));
  EXPECT_EQ(text.back(), '\0');
  text.pop_back();
  return text;
}

unsigned ModeOf(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  // Masks off the file type and keeps the twelve permission bits, so a stray setuid or sticky bit
  // would show too.
  return status.st_mode & 07777;
}

// The key pair of a PRIVATEKEYBLOB, or the public key of a PUBLICKEYBLOB, as OpenSSL sees it.
cryptoapi::PkeyPtr KeyOfBlob(const Bytes& blob) {
  // The key is moved out of the temporary result, so the caller becomes its owner.
  return std::move(cryptoapi::ReadRsaKeyBlob(blob).key);
}

// Signs a fixed message with one key and checks the signature with the other, which tells whether
// the two belong together without comparing their numbers. False can mean a mismatch or an OpenSSL
// call that failed on the way.
bool SignatureVerifies(const EVP_PKEY* private_key, const EVP_PKEY* public_key) {
  const std::string message = "a message to sign";
  EVP_MD_CTX* sign = EVP_MD_CTX_new();
  std::size_t size = 0;
  std::vector<unsigned char> signature;
  // With a null signature buffer, EVP_DigestSign only reports the largest size it may need, 128
  // bytes for a 1024-bit key. The second call writes the signature and sets the size it really
  // has.
  bool ok =
      EVP_DigestSignInit(sign, nullptr, EVP_sha256(), nullptr,
                         const_cast<EVP_PKEY*>(private_key)) == 1 &&
      EVP_DigestSign(sign, nullptr, &size, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) == 1;
  signature.resize(size);
  ok = ok &&
       EVP_DigestSign(sign, signature.data(), &size,
                      reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(sign);
  EVP_MD_CTX* verify = EVP_MD_CTX_new();
  // Verification gives 1 for a match and 0 or a negative value otherwise, so the result is
  // compared with 1 and not merely tested for being nonzero.
  ok =
      ok &&
      EVP_DigestVerifyInit(verify, nullptr, EVP_sha256(), nullptr,
                           const_cast<EVP_PKEY*>(public_key)) == 1 &&
      EVP_DigestVerify(verify, signature.data(), size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(verify);
  return ok;
}

// A self-signed certificate of the key pair in `private_blob`, DER.
Bytes SelfSignedCertificate(const Bytes& private_blob) {
  const cryptoapi::PkeyPtr key = KeyOfBlob(private_blob);
  X509* certificate = X509_new();
  // X.509 versions count from zero, so 2 stands for version 3.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 7);
  X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
  // This is the certificate's own name object, not a copy: entries added to it land in the
  // certificate, and it is not freed separately.
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Container Key"), -1, -1, 0);
  // Issuer and subject are the same name, as a self-signed certificate has them. Names, dates and
  // public key must all be set before X509_sign, because the signature covers them.
  X509_set_issuer_name(certificate, name);
  X509_set_pubkey(certificate, key.get());
  EXPECT_GT(X509_sign(certificate, key.get(), EVP_sha256()), 0);
  unsigned char* der = nullptr;
  const int size = i2d_X509(certificate, &der);
  // A failed encoding returns a negative size; it becomes zero here, so the caller gets empty
  // bytes and can assert on that.
  Bytes bytes(der, der + std::max(size, 0));
  OPENSSL_free(der);
  X509_free(certificate);
  return bytes;
}

// Looks up the effective user in the password database and widens the name byte by byte, which is
// right for ASCII names only. Without an entry the result is empty, and the test that uses it
// stops there.
std::u16string LoginUser() {
  const passwd* entry = ::getpwuid(::geteuid());
  const std::string name = entry != nullptr ? entry->pw_name : "";
  return std::u16string(name.begin(), name.end());
}

// One container through its whole life; each step sees what the steps before it left.
TEST_F(Containers, LifecycleFollowsThePlatform) {
  struct Step {
    const char* label;
    LPCWSTR provider;
    DWORD type;
    DWORD flags;
    DWORD error;  // 0: succeeds
  };
  // The order is the test. The same container is reached through different provider names and both
  // provider types, so a container belongs to neither. The step that asks for new and delete at
  // once has to leave it alone, or the plain delete after it would not succeed.
  const Step steps[] = {
      {"open before it exists", nullptr, PROV_RSA_FULL, 0, NTE_BAD_KEYSET},
      {"delete before it exists", nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET, NTE_BAD_KEYSET},
      {"make it", nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET, 0},
      {"make it again", nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET, NTE_EXISTS},
      {"make it again, other name of the provider", MS_STRONG_PROV_W, PROV_RSA_FULL,
       CRYPT_NEWKEYSET | CRYPT_SILENT, NTE_EXISTS},
      {"open it", nullptr, PROV_RSA_FULL, 0, 0},
      {"open it silently", nullptr, PROV_RSA_FULL, CRYPT_SILENT, 0},
      {"open it with the AES type", MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, 0, 0},
      {"open it by the provider's own name", QLSIGN_SOFTWARE_PROV, PROV_RSA_FULL, 0, 0},
      {"new and delete at once", nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET,
       NTE_BAD_FLAGS},
      {"delete it", nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET, 0},
      {"open it once deleted", MS_ENHANCED_PROV_W, PROV_RSA_FULL, 0, NTE_BAD_KEYSET},
      {"delete it once deleted", nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET, NTE_BAD_KEYSET},
      {"make it anew", nullptr, PROV_RSA_AES, CRYPT_NEWKEYSET, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    // Set afresh for each step, so that a handle from the step before cannot hide a write on
    // failure.
    HCRYPTPROV provider = kSentinel;
    SetLastError(0);
    const BOOL acquired =
        CryptAcquireContextW(&provider, u"Lifecycle", step.provider, step.type, step.flags);
    if (step.error != 0) {
      EXPECT_FALSE(acquired);
      EXPECT_EQ(GetLastError(), step.error);
      EXPECT_EQ(provider, kSentinel) << "written on failure";
    } else if ((step.flags & CRYPT_DELETEKEYSET) != 0) {
      EXPECT_TRUE(acquired);
      // A successful delete hands out no context: the variable is set to zero and there is nothing
      // to release.
      EXPECT_EQ(provider, HCRYPTPROV{0});
    } else {
      ASSERT_TRUE(acquired) << std::hex << GetLastError();
      // Released within the step, so the following steps find the container through its file and
      // not through a context that is still open.
      EXPECT_TRUE(CryptReleaseContext(provider, 0));
    }
  }
  // The last step made the container anew, so its file must be left, under the plain name since
  // letters need no encoding.
  EXPECT_TRUE(std::filesystem::exists(ContainersFolder() / "Lifecycle.container"));
}

TEST_F(Containers, NamelessRequestsMeanTheLoginUsersContainer) {
  const std::u16string user = LoginUser();
  ASSERT_FALSE(user.empty());
  // A null name stands for the login user's name. The calls below reach the same container through
  // an empty string and through the name written out, so all three forms have to lead to one file.
  const HCRYPTPROV made = Acquire(nullptr, CRYPT_NEWKEYSET);
  ASSERT_NE(made, HCRYPTPROV{0});
  EXPECT_EQ(TextParameter(made, PP_CONTAINER), std::string(user.begin(), user.end()));
  HCRYPTPROV again = kSentinel;
  EXPECT_FAILS_WITH(CryptAcquireContextW(&again, u"", nullptr, PROV_RSA_AES, CRYPT_NEWKEYSET),
                    NTE_EXISTS);
  EXPECT_FAILS_WITH(
      CryptAcquireContextW(&again, user.c_str(), nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET),
      NTE_EXISTS);
  EXPECT_EQ(again, kSentinel);
  // Deleting by the null form also removes it for the spelled-out form, as the open that follows
  // shows.
  EXPECT_TRUE(CryptAcquireContextW(&again, nullptr, nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
  EXPECT_FAILS_WITH(CryptAcquireContextW(&again, user.c_str(), nullptr, PROV_RSA_FULL, 0),
                    NTE_BAD_KEYSET);
}

TEST_F(Containers, NamesMatchWithoutCaseAndKeepTheirSpelling) {
  ASSERT_NE(Acquire(u"Mixed Case", CRYPT_NEWKEYSET), HCRYPTPROV{0});
  const HCRYPTPROV opened = Acquire(u"MIXED case", 0);
  ASSERT_NE(opened, HCRYPTPROV{0});
  HCRYPTPROV again = kSentinel;
  EXPECT_FAILS_WITH(
      CryptAcquireContextW(&again, u"mixed CASE", nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET),
      NTE_EXISTS);
  // The list shows the spelling used when the container was made, not that of the latest open.
  EXPECT_EQ(Enumerate(opened), std::vector<std::string>{"Mixed Case"});
  // A key made and read through other spellings lands in the one container.
  ASSERT_NE(Generate(opened, AT_SIGNATURE, kBits1024), HCRYPTKEY{0});
  EXPECT_NE(UserKey(Acquire(u"mixed case", 0), AT_SIGNATURE), HCRYPTKEY{0});
  EXPECT_TRUE(
      CryptAcquireContextW(&again, u"MIXED CASE", nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
  // The context was opened before the delete, yet its listing follows the folder and comes back
  // empty.
  EXPECT_TRUE(Enumerate(opened).empty());
}

TEST_F(Containers, NamesNeverLeaveTheContainersFolder) {
  // Path separators, dots and an absolute path would lead out of the folder if they were used as
  // they are. The last two names must not share a file: "%0041" looks like an escaped form of
  // U+0041, which is "A".
  const std::u16string names[] = {u"../x", u"/etc/passwd", u"..", u".", u"a/b", u"%0041", u"A"};
  for (const std::u16string& name : names) {
    ASSERT_NE(Acquire(name.c_str(), CRYPT_NEWKEYSET), HCRYPTPROV{0});
  }
  std::vector<std::string> files;
  // Walks the whole platform folder, so a file written at a wrong level inside it is found as
  // well.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
    if (entry.is_directory()) continue;
    EXPECT_EQ(entry.path().parent_path(), ContainersFolder()) << entry.path();
    // The contexts are open: each new container has its marker beside it.
    if (!entry.path().filename().string().ends_with(".pending")) {
      files.push_back(entry.path().filename().string());
    }
  }
  // Seven names give seven container files, and the lock file makes eight; the markers were left
  // out above.
  EXPECT_EQ(files.size(), std::size(names) + 1) << "one file each and the lock";
  // Unencoded, "../x" would end up one level up, in the software folder. With its dots and slash
  // dropped, it would be the x.container that the next line looks for.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "providers" / "software" / "x.container"));
  EXPECT_FALSE(std::filesystem::exists(ContainersFolder() / "x.container"));
  const std::vector<std::string> expected = {"%0041", ".", "..", "../x", "/etc/passwd", "A", "a/b"};
  // The listing gives back the names as they were asked for, so the encoding of the file names has
  // to be reversible.
  EXPECT_EQ(Enumerate(providers_.front()), expected);
}

TEST_F(Containers, FoldersArePrivateAndFilesTheOwnersAlone) {
  ::umask(0);
  // Made while the umask is 0, so the modes checked below come from the provider itself and not
  // from a mask that happens to be strict. The mask is set to 022 afterwards.
  ASSERT_NE(Acquire(u"modes", CRYPT_NEWKEYSET), HCRYPTPROV{0});
  ::umask(022);
  EXPECT_EQ(ModeOf(folder_ / "providers"), 0700u);
  EXPECT_EQ(ModeOf(folder_ / "providers" / "software"), 0700u);
  EXPECT_EQ(ModeOf(ContainersFolder()), 0700u);
  EXPECT_EQ(ModeOf(ContainersFolder() / "modes.container"), 0600u);
  EXPECT_EQ(ModeOf(ContainersFolder() / "containers.lock"), 0600u);
}

TEST_F(Containers, ADamagedContainerGivesNoKeyButCanBeListedAndDeleted) {
  const HCRYPTPROV provider = Acquire(u"Damaged", CRYPT_NEWKEYSET);
  ASSERT_NE(Generate(provider, AT_SIGNATURE, kBits1024), HCRYPTKEY{0});
  const std::filesystem::path path = ContainersFolder() / "Damaged.container";
  const Bytes whole = ReadFile(path);
  // Four kinds of damage: one bit flipped in the middle, which leaves the length as it was, the
  // last byte lost, only the first ten bytes left, and an empty file.
  const std::vector<Bytes> damaged = {
      [&] {
        Bytes flipped = whole;
        flipped[whole.size() / 2] ^= 0x01;
        return flipped;
      }(),
      Bytes(whole.begin(), whole.end() - 1),
      Bytes(whole.begin(), whole.begin() + 10),
      Bytes{},
  };
  for (const Bytes& bytes : damaged) {
    SCOPED_TRACE(bytes.size());
    // Written over the file while contexts on the container are open, so both an earlier and a
    // later open meet the damage.
    WriteFile(path, bytes);
    // Opening asks only whether the container is there; its keys are read, and refused, when
    // they are used.
    const HCRYPTPROV opened = Acquire(u"Damaged", 0);
    HCRYPTKEY key = 0;
    EXPECT_FAILS_WITH(CryptGetUserKey(opened, AT_SIGNATURE, &key), NTE_BAD_KEYSET);
    // A key spec it may lack is no answer either: damage, not a missing key.
    EXPECT_FAILS_WITH(CryptGetUserKey(opened, AT_KEYEXCHANGE, &key), NTE_BAD_KEYSET);
    // The first context made the key itself and still gets no key: it has to look at the file
    // again and may not serve what it remembers.
    EXPECT_FAILS_WITH(CryptGetUserKey(provider, AT_SIGNATURE, &key), NTE_BAD_KEYSET);
    // Listed under the name its file name gives.
    EXPECT_EQ(Enumerate(provider), std::vector<std::string>{"Damaged"});
  }
  HCRYPTPROV deleted = kSentinel;
  // Deleting must not depend on reading the contents, or a damaged container could never be
  // cleared away.
  EXPECT_TRUE(
      CryptAcquireContextW(&deleted, u"Damaged", nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Containers, EnumerationGivesEachNameOnceInCaseInsensitiveOrder) {
  // Made out of order and in mixed case: plain byte order would put "Bravo" and "Charlie" before
  // "alpha".
  for (LPCWSTR name : {u"delta", u"Bravo", u"echo", u"alpha", u"Charlie"}) {
    ASSERT_NE(Acquire(name, CRYPT_NEWKEYSET), HCRYPTPROV{0});
  }
  // A verification context has no container of its own but can still list those of the provider.
  const HCRYPTPROV verify = Acquire(nullptr, CRYPT_VERIFYCONTEXT);
  const std::vector<std::string> expected = {"alpha", "Bravo", "Charlie", "delta", "echo"};
  EXPECT_EQ(Enumerate(verify), expected);
  EXPECT_EQ(Enumerate(providers_.front()), expected) << "a container context lists them too";
  BYTE buffer[kContainerNameBuffer];
  DWORD size = sizeof buffer;
  // Enumerate has already run this context's scan to its end, so asking for the next name has to
  // report the end again and not start over.
  EXPECT_FAILS_WITH(CryptGetProvParam(verify, PP_ENUMCONTAINERS, buffer, &size, CRYPT_NEXT),
                    ERROR_NO_MORE_ITEMS);
  // The value 4 is neither CRYPT_FIRST (1) nor CRYPT_NEXT (2), and is refused.
  EXPECT_FAILS_WITH(CryptGetProvParam(verify, PP_ENUMCONTAINERS, buffer, &size, 4), NTE_BAD_FLAGS);
}

TEST_F(Containers, ChangesDuringAScanMakeItNeitherSkipNorRepeat) {
  for (LPCWSTR name : {u"a1", u"a2", u"a3", u"a4", u"a5"}) {
    ASSERT_NE(Acquire(name, CRYPT_NEWKEYSET), HCRYPTPROV{0});
  }
  const HCRYPTPROV verify = Acquire(nullptr, CRYPT_VERIFYCONTEXT);
  std::vector<std::string> seen;
  DWORD flags = CRYPT_FIRST;
  BYTE buffer[kContainerNameBuffer];
  DWORD size = sizeof buffer;
  while (CryptGetProvParam(verify, PP_ENUMCONTAINERS, buffer, &size, flags)) {
    seen.emplace_back(reinterpret_cast<const char*>(buffer));
    if (seen.back() == "a2") {
      // Delete the name just seen and the one after it, and add one.
      HCRYPTPROV gone = 0;
      // At this point "a2" has been returned and "a4" is still to come, while "a0" sorts before
      // the place the scan has reached. Looking into the changed folder by position would
      // therefore skip or repeat a name.
      EXPECT_TRUE(CryptAcquireContextW(&gone, u"a2", nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
      EXPECT_TRUE(CryptAcquireContextW(&gone, u"a4", nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
      ASSERT_NE(Acquire(u"a0", CRYPT_NEWKEYSET), HCRYPTPROV{0});
    }
    flags = CRYPT_NEXT;
    // The size is read as the buffer's capacity on each call, so it is set again before the next
    // one.
    size = sizeof buffer;
  }
  // Read straight after the loop, before another call can replace the error that ended it.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
  // The scan gives the names as they stood when it began: "a4" still appears although it is gone,
  // and "a0" does not. The fresh scan on the next line sees both changes.
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "a2", "a3", "a4", "a5"}));
  EXPECT_EQ(Enumerate(verify), (std::vector<std::string>{"a0", "a1", "a3", "a5"}));
}

TEST_F(Containers, AShortBufferGetsMoreDataAndTheSameNameAgain) {
  const std::u16string long_name(200, u'L');
  for (LPCWSTR name : {u"a", long_name.c_str(), u"z\u00e4\u4e2d"}) {
    ASSERT_NE(Acquire(name, CRYPT_NEWKEYSET), HCRYPTPROV{0});
  }
  const HCRYPTPROV verify = Acquire(nullptr, CRYPT_VERIFYCONTEXT);
  DWORD size = 0;
  // This query starts the scan but uses up no name, so the CRYPT_NEXT call below still gets the
  // first one, "a".
  ASSERT_TRUE(CryptGetProvParam(verify, PP_ENUMCONTAINERS, nullptr, &size, CRYPT_FIRST));
  EXPECT_EQ(size, DWORD{MAX_PATH + 1}) << "a null buffer asks for the largest name there may be";
  // Filled with 0xAA so that a write by a failing call can be seen.
  std::vector<BYTE> buffer(kContainerNameBuffer, 0xAA);
  size = kContainerNameBuffer;
  ASSERT_TRUE(CryptGetProvParam(verify, PP_ENUMCONTAINERS, buffer.data(), &size, CRYPT_NEXT));
  EXPECT_EQ(size, kContainerNameBuffer) << "a name that fits leaves the size alone";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data())), "a");
  size = kContainerNameBuffer;
  buffer.assign(kContainerNameBuffer, 0xAA);
  EXPECT_FAILS_WITH(CryptGetProvParam(verify, PP_ENUMCONTAINERS, buffer.data(), &size, CRYPT_NEXT),
                    ERROR_MORE_DATA);
  // The size needed is reported: 200 letters and the terminator.
  EXPECT_EQ(size, 201u);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xAA), kContainerNameBuffer) << "untouched";
  buffer.resize(size);
  // CRYPT_NEXT gives the long name again, because the call that failed did not move the scan on. A
  // caller can enlarge its buffer and repeat the call without losing an entry.
  ASSERT_TRUE(CryptGetProvParam(verify, PP_ENUMCONTAINERS, buffer.data(), &size, CRYPT_NEXT));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data())), std::string(200, 'L'));
  size = static_cast<DWORD>(buffer.size());
  ASSERT_TRUE(CryptGetProvParam(verify, PP_ENUMCONTAINERS, buffer.data(), &size, CRYPT_NEXT));
  // Names come out as UTF-8: U+00E4 becomes C3 A4 and U+4E2D becomes E4 B8 AD.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data())), "z\xC3\xA4\xE4\xB8\xAD");
  EXPECT_FAILS_WITH(CryptGetProvParam(verify, PP_ENUMCONTAINERS, buffer.data(), &size, CRYPT_NEXT),
                    ERROR_NO_MORE_ITEMS);
  // The size query answers the same at the end of the scan.
  ASSERT_TRUE(CryptGetProvParam(verify, PP_ENUMCONTAINERS, nullptr, &size, CRYPT_NEXT));
  EXPECT_EQ(size, DWORD{MAX_PATH + 1});
}

TEST_F(Containers, NamesTooLongForAFileNameAreRefused) {
  // The limit applies to the encoded name. 200 plain letters take 200 bytes and fit, 201 do not,
  // and 41 dots are too long as well, since 41 times 5 is 205.
  const std::u16string fits(200, u'n');
  const std::u16string too_long(201, u'n');
  const std::u16string too_long_encoded(41, u'.');  // 5 bytes each once encoded
  EXPECT_NE(Acquire(fits.c_str(), CRYPT_NEWKEYSET), HCRYPTPROV{0});
  for (const std::u16string& name : {too_long, too_long_encoded}) {
    HCRYPTPROV provider = kSentinel;
    EXPECT_FAILS_WITH(
        CryptAcquireContextW(&provider, name.c_str(), nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET),
        NTE_BAD_KEYSET_PARAM);
  }
}

TEST_F(Containers, ProviderParametersNameTheProviderAndTheContainer) {
  const HCRYPTPROV provider = Acquire(u"Param", CRYPT_NEWKEYSET, MS_ENHANCED_PROV_W);
  EXPECT_EQ(TextParameter(provider, PP_CONTAINER), "Param");
  // The context was acquired under a Microsoft provider name, but the provider answers with its
  // own.
  EXPECT_EQ(TextParameter(provider, PP_NAME), "QLSign Software Cryptographic Provider");
  const HCRYPTPROV verify = Acquire(nullptr, CRYPT_VERIFYCONTEXT);
  DWORD size = 0;
  // A verification context has no container to name, so even the size query fails.
  EXPECT_FAILS_WITH(CryptGetProvParam(verify, PP_CONTAINER, nullptr, &size, 0), NTE_BAD_KEYSET);
  EXPECT_FAILS_WITH(CryptGetProvParam(verify, 99, nullptr, &size, 0), NTE_BAD_TYPE);
  EXPECT_FAILS_WITH(CryptGetProvParam(verify, PP_NAME, nullptr, &size, 1), NTE_BAD_FLAGS);
  EXPECT_FAILS_WITH(CryptGetProvParam(verify, PP_NAME, nullptr, nullptr, 0),
                    ERROR_INVALID_PARAMETER);
}

TEST_F(Containers, GeneratedKeysAreStoredPerKeySpecAndPersist) {
  const HCRYPTPROV provider = Acquire(u"Keys", CRYPT_NEWKEYSET);
  HCRYPTKEY missing = 0;
  // A new container starts without keys. The context is valid, so the error speaks of the key and
  // not of the container.
  EXPECT_FAILS_WITH(CryptGetUserKey(provider, AT_SIGNATURE, &missing), NTE_NO_KEY);
  const HCRYPTKEY signature = Generate(provider, AT_SIGNATURE, kBits1024 | CRYPT_EXPORTABLE);
  // Asked for by algorithm and not by key spec; the key is stored as the AT_KEYEXCHANGE key, which
  // is how it is read back below.
  const HCRYPTKEY exchange = Generate(provider, CALG_RSA_KEYX, kBits1024 | CRYPT_EXPORTABLE);
  EXPECT_EQ(DwordParameter(signature, KP_ALGID), DWORD{CALG_RSA_SIGN});
  EXPECT_EQ(DwordParameter(exchange, KP_ALGID), DWORD{CALG_RSA_KEYX});
  EXPECT_EQ(DwordParameter(signature, KP_KEYLEN), 1024u);
  const Bytes signature_public = Export(signature, PUBLICKEYBLOB);
  EXPECT_EQ(signature_public.size(), cryptoapi::RsaPublicKeyBlobSize(1024));
  EXPECT_NE(Export(exchange, PUBLICKEYBLOB), signature_public);

  // Another context, after the first is gone, finds the same keys in the file.
  for (HCRYPTKEY key : keys_) CryptDestroyKey(key);
  // Keys are destroyed before their context is released. Both lists are emptied so that the
  // fixture no longer holds handles that are already gone.
  keys_.clear();
  CryptReleaseContext(provider, 0);
  providers_.clear();
  // Opened with another spelling and another provider type, so what is found can only come from
  // the stored container.
  const HCRYPTPROV reopened = Acquire(u"keys", 0, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES);
  const HCRYPTKEY found = UserKey(reopened, AT_SIGNATURE);
  EXPECT_EQ(Export(found, PUBLICKEYBLOB), signature_public);
  const Bytes private_blob = Export(found, PRIVATEKEYBLOB);
  EXPECT_EQ(private_blob.size(), cryptoapi::RsaPrivateKeyBlobSize(1024));
  // The first byte of a key blob is its type.
  EXPECT_EQ(private_blob[0], PRIVATEKEYBLOB);
  // An OpenSSL signature by the exported key pair verifies with the exported public key, and not
  // with the other key.
  EXPECT_TRUE(SignatureVerifies(KeyOfBlob(private_blob).get(), KeyOfBlob(signature_public).get()));
  EXPECT_FALSE(
      SignatureVerifies(KeyOfBlob(private_blob).get(),
                        KeyOfBlob(Export(UserKey(reopened, AT_KEYEXCHANGE), PUBLICKEYBLOB)).get()));
  HCRYPTKEY bad = 0;
  // Key specs are 1 for AT_KEYEXCHANGE and 2 for AT_SIGNATURE; 3 names no key a container can
  // hold.
  EXPECT_FAILS_WITH(CryptGetUserKey(reopened, 3, &bad), NTE_NO_KEY);
}

TEST_F(Containers, KeyGenerationArgumentsAreChecked) {
  const HCRYPTPROV provider = Acquire(u"GenArgs", CRYPT_NEWKEYSET);
  // With zero in the upper half of the flags, the provider chooses the length.
  const HCRYPTKEY standard = Generate(provider, AT_KEYEXCHANGE, 0);
  EXPECT_EQ(DwordParameter(standard, KP_KEYLEN), 2048u) << "the default length";
  HCRYPTKEY key = kSentinel;
  // A length of 1000 bits and one of 256 are both refused, as is the extra low flag bit after
  // them, and the key variable must keep its sentinel through all three calls.
  EXPECT_FAILS_WITH(CryptGenKey(provider, AT_SIGNATURE, (1000u << 16), &key), NTE_BAD_FLAGS);
  EXPECT_FAILS_WITH(CryptGenKey(provider, AT_SIGNATURE, (256u << 16), &key), NTE_BAD_FLAGS);
  EXPECT_FAILS_WITH(CryptGenKey(provider, AT_SIGNATURE, kBits1024 | 0x4, &key), NTE_BAD_FLAGS);
  EXPECT_EQ(key, kSentinel);
  DWORD size = 0;
  // The key was made without CRYPT_EXPORTABLE, so its private half is refused already when only
  // the size is asked for. The public blob has no such condition; below it fails only because a
  // wrapping key is passed.
  EXPECT_FAILS_WITH(CryptExportKey(standard, 0, PRIVATEKEYBLOB, 0, nullptr, &size),
                    NTE_BAD_KEY_STATE);
  EXPECT_FAILS_WITH(CryptExportKey(standard, 0, PLAINTEXTKEYBLOB, 0, nullptr, &size), NTE_BAD_TYPE);
  EXPECT_FAILS_WITH(CryptExportKey(standard, standard, PUBLICKEYBLOB, 0, nullptr, &size),
                    NTE_BAD_KEY);
  // An initialisation vector belongs to block ciphers, so an RSA key refuses the parameter.
  EXPECT_FAILS_WITH(CryptGetKeyParam(standard, KP_IV, nullptr, &size, 0), NTE_BAD_TYPE);
}

TEST_F(Containers, ImportedKeyPairsTakeTheKeySpecOfTheirAlgorithm) {
  const HCRYPTPROV source = Acquire(u"Source", CRYPT_NEWKEYSET);
  const Bytes blob =
      Export(Generate(source, AT_SIGNATURE, kBits1024 | CRYPT_EXPORTABLE), PRIVATEKEYBLOB);
  const HCRYPTPROV target = Acquire(u"Target", CRYPT_NEWKEYSET);
  Bytes as_exchange = blob;
  // Bytes 4 to 7 of a key blob hold the algorithm, lowest byte first. CALG_RSA_SIGN is 0x2400 and
  // CALG_RSA_KEYX is 0xA400, so changing bytes 4 and 5 is enough to turn a signature key into an
  // exchange key.
  as_exchange[4] = CALG_RSA_KEYX & 0xFF;
  as_exchange[5] = (CALG_RSA_KEYX >> 8) & 0xFF;
  const HCRYPTKEY imported = Import(target, as_exchange, 0);
  EXPECT_EQ(DwordParameter(imported, KP_ALGID), DWORD{CALG_RSA_KEYX});
  HCRYPTKEY missing = 0;
  // The algorithm in the blob alone decides where the pair is stored; the signature key is still
  // missing.
  EXPECT_FAILS_WITH(CryptGetUserKey(target, AT_SIGNATURE, &missing), NTE_NO_KEY);
  const HCRYPTKEY found = UserKey(target, AT_KEYEXCHANGE);
  DWORD size = 0;
  // Imported with flags 0, so the pair cannot be exported again even though it arrived as a plain
  // blob.
  EXPECT_FAILS_WITH(CryptExportKey(found, 0, PRIVATEKEYBLOB, 0, nullptr, &size), NTE_BAD_KEY_STATE);
  const Bytes public_blob = Export(found, PUBLICKEYBLOB);
  // The first 8 bytes are the header, which names the algorithm and so differs; the comparison
  // covers the rest, which holds the key itself.
  EXPECT_TRUE(std::equal(public_blob.begin() + 8, public_blob.end(),
                         Export(UserKey(source, AT_SIGNATURE), PUBLICKEYBLOB).begin() + 8))
      << "the same key, exported under the other algorithm";

  // An exportable import gives back the very blob.
  const HCRYPTKEY exportable = Import(target, blob, CRYPT_EXPORTABLE);
  EXPECT_EQ(Export(exportable, PRIVATEKEYBLOB), blob);
  // The signature key goes in beside the exchange key imported earlier, and the stored copy keeps
  // its exportable mark.
  EXPECT_EQ(Export(UserKey(target, AT_SIGNATURE), PRIVATEKEYBLOB), blob);
}

TEST_F(Containers, PublicKeyBlobsGivePublicKeysStoredNowhere) {
  const HCRYPTPROV provider = Acquire(u"Public", CRYPT_NEWKEYSET);
  const Bytes public_blob =
      Export(Generate(provider, AT_SIGNATURE, kBits1024 | CRYPT_EXPORTABLE), PUBLICKEYBLOB);
  const HCRYPTPROV other = Acquire(u"Other", CRYPT_NEWKEYSET);
  const HCRYPTKEY imported = Import(other, public_blob, 0);
  EXPECT_EQ(Export(imported, PUBLICKEYBLOB), public_blob);
  DWORD size = 0;
  // The handle holds only the public half, so there is no private blob to give.
  EXPECT_FAILS_WITH(CryptExportKey(imported, 0, PRIVATEKEYBLOB, 0, nullptr, &size),
                    NTE_BAD_KEY_STATE);
  HCRYPTKEY missing = 0;
  // Importing a public key leaves the container as it was; the key lives only as long as its
  // handle.
  EXPECT_FAILS_WITH(CryptGetUserKey(other, AT_SIGNATURE, &missing), NTE_NO_KEY);
  const HCRYPTPROV verify = Acquire(nullptr, CRYPT_VERIFYCONTEXT);
  EXPECT_EQ(Export(Import(verify, public_blob, 0), PUBLICKEYBLOB), public_blob);
}

TEST_F(Containers, VerificationContextsHoldEphemeralKeyPairs) {
  const HCRYPTPROV verify = Acquire(nullptr, CRYPT_VERIFYCONTEXT);
  const HCRYPTKEY key = Generate(verify, AT_KEYEXCHANGE, (512u << 16) | CRYPT_EXPORTABLE);
  EXPECT_EQ(Export(key, PRIVATEKEYBLOB).size(), cryptoapi::RsaPrivateKeyBlobSize(512));
  HCRYPTKEY user = 0;
  // The pair can be used through its own handle, but the context has no key spec to find it by,
  // and nothing shows up in the listing.
  EXPECT_FAILS_WITH(CryptGetUserKey(verify, AT_KEYEXCHANGE, &user), NTE_NO_KEY);
  EXPECT_TRUE(Enumerate(verify).empty());
}

TEST_F(Containers, CertificatesAreStoredWithTheirKey) {
  const HCRYPTPROV provider = Acquire(u"Certified", CRYPT_NEWKEYSET);
  const HCRYPTKEY key = Generate(provider, AT_KEYEXCHANGE, kBits1024 | CRYPT_EXPORTABLE);
  const Bytes certificate = SelfSignedCertificate(Export(key, PRIVATEKEYBLOB));
  ASSERT_FALSE(certificate.empty());
  DWORD size = 0;
  // A key without a certificate answers NTE_NOT_FOUND, which differs from NTE_NO_KEY for a key
  // that is itself missing.
  EXPECT_FAILS_WITH(CryptGetKeyParam(key, KP_CERTIFICATE, nullptr, &size, 0), NTE_NOT_FOUND);
  // The call passes no length, so the size of the certificate can only come from its DER header.
  ASSERT_TRUE(CryptSetKeyParam(key, KP_CERTIFICATE, certificate.data(), 0))
      << std::hex << GetLastError();

  const HCRYPTPROV reopened = Acquire(u"Certified", 0);
  const HCRYPTKEY found = UserKey(reopened, AT_KEYEXCHANGE);
  ASSERT_TRUE(CryptGetKeyParam(found, KP_CERTIFICATE, nullptr, &size, 0));
  EXPECT_EQ(size, certificate.size());
  // One byte too short, to show that the call fails and still reports the full size needed for the
  // second try.
  Bytes buffer(size - 1);
  size = static_cast<DWORD>(buffer.size());
  EXPECT_FAILS_WITH(CryptGetKeyParam(found, KP_CERTIFICATE, buffer.data(), &size, 0),
                    ERROR_MORE_DATA);
  EXPECT_EQ(size, certificate.size());
  buffer.resize(size);
  ASSERT_TRUE(CryptGetKeyParam(found, KP_CERTIFICATE, buffer.data(), &size, 0));
  EXPECT_EQ(buffer, certificate);

  // A certificate of another key, or bytes that are no certificate, are refused.
  const HCRYPTKEY other = Generate(provider, AT_SIGNATURE, kBits1024 | CRYPT_EXPORTABLE);
  EXPECT_FAILS_WITH(CryptSetKeyParam(other, KP_CERTIFICATE, certificate.data(), 0), NTE_BAD_DATA);
  // The header announces 0x7FFFFFFF bytes of content, and nothing follows it. Since the length is
  // taken from the header, such a claim has to be refused.
  Bytes truncated_header = {0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF};
  EXPECT_FAILS_WITH(CryptSetKeyParam(key, KP_CERTIFICATE, truncated_header.data(), 0),
                    NTE_BAD_DATA);
  // Well-formed DER, a SEQUENCE holding the INTEGER 5, so this is refused for not being a
  // certificate and not for its encoding.
  Bytes not_certificate = {0x30, 0x03, 0x02, 0x01, 0x05};
  EXPECT_FAILS_WITH(CryptSetKeyParam(key, KP_CERTIFICATE, not_certificate.data(), 0), NTE_BAD_DATA);
  EXPECT_FAILS_WITH(CryptSetKeyParam(key, KP_CERTIFICATE, nullptr, 0), ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(CryptSetKeyParam(key, KP_KEYLEN, certificate.data(), 0), NTE_BAD_TYPE);

  // A new key of the same key spec drops the old key's certificate.
  (void)Generate(reopened, AT_KEYEXCHANGE, kBits1024);
  // The new key was made through one context and is looked up through the other, so the loss of
  // the certificate has to be visible in the stored container.
  EXPECT_FAILS_WITH(
      CryptGetKeyParam(UserKey(provider, AT_KEYEXCHANGE), KP_CERTIFICATE, nullptr, &size, 0),
      NTE_NOT_FOUND);
}

// An open serves the keys it read; a key made through the context afterwards is found by it, and
// a key made through another context is found by the next open.
TEST_F(Containers, KeysMadeAfterAnOpenAreFound) {
  const HCRYPTPROV maker = Acquire(u"Growing", CRYPT_NEWKEYSET);
  (void)Generate(maker, AT_KEYEXCHANGE, kBits1024);
  const HCRYPTPROV opened = Acquire(u"Growing", 0);
  HCRYPTKEY key = 0;
  // Only an exchange key exists so far, so this context has already been told once that there is
  // no signature key. That answer must not be remembered after the key is made.
  EXPECT_FAILS_WITH(CryptGetUserKey(opened, AT_SIGNATURE, &key), NTE_NO_KEY);
  (void)Generate(opened, AT_SIGNATURE, kBits1024);
  EXPECT_NE(UserKey(opened, AT_SIGNATURE), HCRYPTKEY{0});

  // A key is handed out from the file as it is now, not as the open saw it.
  const HCRYPTPROV other = Acquire(u"Growing", 0);
  HCRYPTPROV deleted = kSentinel;
  ASSERT_TRUE(
      CryptAcquireContextW(&deleted, u"Growing", nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
  const HCRYPTPROV remade = Acquire(u"Growing", CRYPT_NEWKEYSET);
  (void)Generate(remade, AT_SIGNATURE, kBits1024);
  // When this context was opened, the container held an exchange key. The container of the same
  // name made since then holds only a signature key, and the old one must not be handed out.
  EXPECT_FAILS_WITH(CryptGetUserKey(other, AT_KEYEXCHANGE, &key), NTE_NO_KEY);
  EXPECT_NE(UserKey(Acquire(u"Growing", 0), AT_SIGNATURE), HCRYPTKEY{0});
}

// Every file of a folder with its bytes and its modification time.
struct FolderEntry {
  std::string name;
  Bytes bytes;
  std::filesystem::file_time_type modified;
  // Compares name, bytes and time together, so a file rewritten with the same bytes still counts
  // as changed.
  bool operator==(const FolderEntry&) const = default;
};

std::vector<FolderEntry> FolderState(const std::filesystem::path& folder) {
  std::vector<FolderEntry> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    entries.push_back({entry.path().filename().string(), ReadFile(entry.path()),
                       std::filesystem::last_write_time(entry.path())});
  }
  // A directory listing comes in no fixed order, so the entries are sorted before two states are
  // compared.
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

// Asking anew for a container that is there changes nothing in the folder, not even what a
// writer that died left behind, which a real change clears.
TEST_F(Containers, MakingAContainerThatExistsWritesNothing) {
  const HCRYPTPROV provider = Acquire(nullptr, CRYPT_NEWKEYSET);
  (void)Generate(provider, AT_SIGNATURE, kBits1024);
  const std::filesystem::path folder = ContainersFolder();
  const std::string user = TextParameter(provider, PP_CONTAINER);
  // Plants a leftover beside the real file: a dot, the container's file name and a random-looking
  // ending. The refused calls below have to leave it alone.
  WriteFile(folder / ("." + user + ".container.Ab3dEf"), Bytes{1, 2, 3});
  const std::vector<FolderEntry> before = FolderState(folder);
  // The folder's own time changes when an entry is added, removed or renamed, so it also reveals a
  // temporary file that was made and cleared away again.
  const auto folder_modified = std::filesystem::last_write_time(folder);

  HCRYPTPROV again = kSentinel;
  EXPECT_FAILS_WITH(CryptAcquireContextW(&again, nullptr, nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET),
                    NTE_EXISTS);
  EXPECT_FAILS_WITH(
      CryptAcquireContextW(&again, nullptr, nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET | CRYPT_SILENT),
      NTE_EXISTS);
  EXPECT_EQ(FolderState(folder), before);
  EXPECT_EQ(std::filesystem::last_write_time(folder), folder_modified);

  (void)Acquire(u"Other", CRYPT_NEWKEYSET);
  // Making a different container is a real change, and it clears the leftover although that
  // belongs to another name.
  EXPECT_FALSE(std::filesystem::exists(folder / ("." + user + ".container.Ab3dEf")));
}

// A marker that no one holds beside a container is the sign of a maker that died: a container
// without a certificate is then as never made (it does not open, and is made anew), while one
// whose key carries its certificate was finished and stays.
TEST_F(Containers, AnAbandonedMarkerUndoesOnlyAContainerLeftWithoutCertificate) {
  for (const bool certified : {false, true}) {
    SCOPED_TRACE(certified ? "certified" : "without certificate");
    const HCRYPTPROV maker = Acquire(u"Left", CRYPT_NEWKEYSET);
    const HCRYPTKEY key = Generate(maker, AT_KEYEXCHANGE, kBits1024 | CRYPT_EXPORTABLE);
    if (certified) {
      const Bytes certificate = SelfSignedCertificate(Export(key, PRIVATEKEYBLOB));
      ASSERT_TRUE(CryptSetKeyParam(key, KP_CERTIFICATE, certificate.data(), 0));
    }
    // An empty file written by the test plays the part of the marker that a dead maker leaves
    // behind.
    WriteFile(ContainersFolder() / "Left.pending", Bytes{});

    HCRYPTPROV provider = kSentinel;
    if (certified) {
      // The certified container opens with its key despite the marker, and asking for a new one
      // still reports that it exists.
      EXPECT_NE(UserKey(Acquire(u"Left", 0), AT_KEYEXCHANGE), HCRYPTKEY{0});
      EXPECT_FAILS_WITH(
          CryptAcquireContextW(&provider, u"Left", nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET),
          NTE_EXISTS);
    } else {
      EXPECT_FAILS_WITH(CryptAcquireContextW(&provider, u"Left", nullptr, PROV_RSA_FULL, 0),
                        NTE_BAD_KEYSET);
      HCRYPTKEY none = 0;
      // Making it anew succeeds here, and the result has no exchange key: the abandoned pair is
      // not carried over.
      EXPECT_FAILS_WITH(CryptGetUserKey(Acquire(u"Left", CRYPT_NEWKEYSET), AT_KEYEXCHANGE, &none),
                        NTE_NO_KEY);
    }
    // Removes the marker and then the container, so that the second round starts from an empty
    // place under the same name.
    std::filesystem::remove(ContainersFolder() / "Left.pending");
    ASSERT_TRUE(
        CryptAcquireContextW(&provider, u"Left", nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
  }
}

TEST_F(Containers, BlockCipherKeysKeepTheirBehaviourBesideRsaKeys) {
  const HCRYPTPROV provider = Acquire(u"Mixed", CRYPT_NEWKEYSET, nullptr, PROV_RSA_AES);
  const HCRYPTKEY aes = Generate(provider, CALG_AES_128, CRYPT_EXPORTABLE);
  // A plain key blob is an 8-byte header, a 4-byte length and the 16 key bytes, which makes 28.
  EXPECT_EQ(Export(aes, PLAINTEXTKEYBLOB).size(), 28u);
  const Bytes certificate = {0x30, 0x00};
  // The bytes do not matter here: an AES key refuses the parameter itself, with NTE_BAD_TYPE
  // instead of the NTE_BAD_DATA an RSA key gives for a bad certificate.
  EXPECT_FAILS_WITH(CryptSetKeyParam(aes, KP_CERTIFICATE, certificate.data(), 0), NTE_BAD_TYPE);
  const HCRYPTKEY rsa = Generate(provider, AT_SIGNATURE, kBits1024);
  BYTE data[16] = {};
  DWORD length = 0;
  EXPECT_FAILS_WITH(CryptEncrypt(rsa, 0, TRUE, 0, data, &length, sizeof data),
                    ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(CryptDestroyKey(rsa));
  // Taken out of the fixture's list, because the handle is already destroyed. The second destroy
  // below is deliberate and has to fail with an error.
  keys_.erase(std::find(keys_.begin(), keys_.end(), rsa));
  EXPECT_FAILS_WITH(CryptDestroyKey(rsa), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qlsign::test
