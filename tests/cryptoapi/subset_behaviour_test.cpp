// Behaviour of the POSIX CryptoAPI subset where the platform leaves the choice to the
// implementation, or where only a refusal (not its error code) is the platform's: output slots
// kept on failure, error codes for bad handles and arguments, failed decryption changing nothing.
#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "cryptoapi.h"
#include "common/expect_fails_with.h"

namespace {

using Bytes = std::vector<BYTE>;

// Calls the CryptoAPI functions with wrong handles, flags, blobs and lengths, and checks both the
// error code and that the refused call changed nothing. This sentinel is put into an output slot
// before such a call and must still be there afterwards. The Subset fixture opens a verification
// context for each test, while its helpers make keys and hashes that the test itself destroys.
// Several tests then carry on with the same object after a refusal, using known digests or
// plaintext to show that its state did not move.
constexpr ULONG_PTR kSentinel = 0xC0FFEE;

// Builds a 12-byte header (type, version, two zero bytes, then algorithm and key length, lowest
// byte first) and appends the key. Zeros fill the blob up to `total`: an 8-byte key ends at 20 and
// is padded to 44. A blob already longer than `total` is not cut.
Bytes Blob(BYTE type, BYTE version, ALG_ID algorithm, Bytes key, std::size_t total = 44) {
  Bytes blob = {type, version, 0, 0};
  for (int s = 0; s < 32; s += 8) blob.push_back(static_cast<BYTE>(algorithm >> s));
  for (int s = 0; s < 32; s += 8) blob.push_back(static_cast<BYTE>(key.size() >> s));
  blob.insert(blob.end(), key.begin(), key.end());
  if (blob.size() < total) blob.resize(total);
  return blob;
}

// The lengths matter as much as the values: 8 bytes suit DES and 16 suit AES-128, and the import
// test swaps the two to provoke length errors.
const Bytes kDesKey = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1};
const Bytes kAesKey = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                       0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

class Subset : public ::testing::Test {
 protected:
  void SetUp() override {
    // PROV_RSA_AES is used because the tests need both DES and AES keys, and a PROV_RSA_FULL
    // context refuses AES.
    ASSERT_TRUE(
        CryptAcquireContextW(&provider_, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
  }
  // Releases whatever provider_ holds at the end, so a test that releases the context itself must
  // store a new one there.
  void TearDown() override { CryptReleaseContext(provider_, 0); }

  // The length passed is Blob's default total, so the two must change together. It leaves room for
  // 44 - 12 = 32 key bytes. A failed import is recorded and returns 0, and the caller destroys the
  // key.
  HCRYPTKEY Import(ALG_ID algorithm, const Bytes& key, DWORD flags = CRYPT_EXPORTABLE) {
    const Bytes blob = Blob(PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, algorithm, key);
    HCRYPTKEY handle = 0;
    EXPECT_TRUE(CryptImportKey(provider_, blob.data(), 44, 0, flags, &handle));
    return handle;
  }

  HCRYPTHASH NewHash() {
    HCRYPTHASH hash = 0;
    EXPECT_TRUE(CryptCreateHash(provider_, CALG_MD5, 0, 0, &hash));
    return hash;
  }

  HCRYPTPROV provider_ = 0;
};

struct AcquireCase {
  LPCWSTR container;
  LPCWSTR provider;
  DWORD type;
  DWORD flags;
  // Zero means that the call must succeed; any other value is the expected last error.
  DWORD error;
};

// Container contexts, which touch the platform folder, are tested in container_test.cpp.
TEST(SubsetAcquire, VerificationContextsTakeNoContainerAndNoKeySetFlags) {
  // A null and an empty container both count as no container, while a named one is refused with
  // CRYPT_VERIFYCONTEXT. Flags that create or delete a key set give NTE_BAD_KEYSET there, and an
  // unknown flag gives NTE_BAD_FLAGS. The last row has no CRYPT_VERIFYCONTEXT: it shows that the
  // machine key set is refused as well.
  const AcquireCase cases[] = {
      {nullptr, QLSIGN_SOFTWARE_PROV, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, 0},
      {nullptr, QLSIGN_SOFTWARE_PROV, PROV_RSA_AES, CRYPT_VERIFYCONTEXT, 0},
      {nullptr, u"microsoft enhanced cryptographic provider v1.0", PROV_RSA_FULL,
       CRYPT_VERIFYCONTEXT, 0},
      {u"", nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT | CRYPT_SILENT, 0},
      {nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET, NTE_BAD_KEYSET},
      {nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT | CRYPT_DELETEKEYSET, NTE_BAD_KEYSET},
      {u"box", nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT, NTE_BAD_FLAGS},
      {nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT | 0x100, NTE_BAD_FLAGS},
      {u"box", nullptr, PROV_RSA_AES, CRYPT_MACHINE_KEYSET, NTE_BAD_FLAGS},
  };
  for (const AcquireCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << std::hex << c.flags);
    // Set anew for each case, so a handle from an earlier success cannot hide a write on failure.
    HCRYPTPROV provider = kSentinel;
    SetLastError(0);
    const BOOL acquired = CryptAcquireContextW(&provider, c.container, c.provider, c.type, c.flags);
    if (c.error == 0) {
      EXPECT_TRUE(acquired);
      EXPECT_TRUE(CryptReleaseContext(provider, 0));
    } else {
      EXPECT_FALSE(acquired);
      EXPECT_EQ(GetLastError(), c.error);
      EXPECT_EQ(provider, kSentinel) << "written on failure";
    }
  }
}

// Three sorts of bad handle are tried: live ones of another kind, zero, and ones already
// destroyed.
TEST_F(Subset, BadHandlesOfEveryKindFailWithInvalidParameter) {
  const HCRYPTHASH hash = NewHash();
  const HCRYPTKEY key = Import(CALG_DES, kDesKey);
  HCRYPTHASH new_hash = kSentinel;
  BYTE data[16] = {};
  // Eight bytes are one whole DES block, so the length gives the cipher calls no other reason to
  // fail.
  DWORD length = 8;
  EXPECT_FAILS_WITH(CryptCreateHash(hash, CALG_MD5, 0, 0, &new_hash), ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(CryptHashData(key, data, 1, 0), ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(CryptEncrypt(hash, 0, FALSE, 0, data, &length, 16), ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(CryptDestroyKey(hash), ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(CryptDestroyHash(key), ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(CryptReleaseContext(key, 0), ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(CryptDestroyHash(0), ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(CryptDestroyKey(0), ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(CryptReleaseContext(0, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(new_hash, kSentinel);

  // The wrong destroy functions were called on both handles above. That these calls succeed shows
  // the refusals left the objects alive.
  EXPECT_TRUE(CryptDestroyHash(hash));
  EXPECT_TRUE(CryptDestroyKey(key));
  // From here on the handles are stale. Using or destroying one again must be reported as an
  // error.
  EXPECT_FAILS_WITH(CryptHashData(hash, data, 1, 0), ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(CryptDestroyHash(hash), ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(CryptDecrypt(key, 0, FALSE, 0, data, &length), ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(CryptDestroyKey(key), ERROR_INVALID_PARAMETER);
}

TEST_F(Subset, HashesAndKeysOutliveTheirReleasedContext) {
  const HCRYPTHASH hash = NewHash();
  const HCRYPTKEY key = Import(CALG_DES, kDesKey);
  ASSERT_TRUE(CryptReleaseContext(provider_, 0));
  // The new context goes into provider_ so that TearDown has a valid handle to release.
  ASSERT_TRUE(
      CryptAcquireContextW(&provider_, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
  const BYTE abc[] = {'a', 'b', 'c'};
  EXPECT_TRUE(CryptHashData(hash, abc, 3, 0));
  BYTE value[16];
  DWORD size = sizeof value;
  EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0));
  EXPECT_EQ(value[0], 0x90);  // MD5("abc") = 900150983cd2...
  BYTE data[8] = {};
  // With no input, a final encryption still emits a full block of padding, so the length grows
  // from 0 to 8.
  DWORD length = 0;
  EXPECT_TRUE(CryptEncrypt(key, 0, TRUE, 0, data, &length, sizeof data));
  EXPECT_EQ(length, 8u);
  EXPECT_TRUE(CryptDestroyHash(hash));
  EXPECT_TRUE(CryptDestroyKey(key));
}

TEST_F(Subset, HashArgumentsAreChecked) {
  HCRYPTHASH hash = kSentinel;
  EXPECT_FAILS_WITH(CryptCreateHash(provider_, CALG_MD5, 0, 0, nullptr), ERROR_INVALID_PARAMETER);
  // Zero and two cipher algorithms: an identifier that is valid for keys is still not one for
  // hashes.
  for (const ALG_ID algorithm : {ALG_ID{0}, ALG_ID{CALG_DES}, ALG_ID{CALG_AES_128}}) {
    EXPECT_FAILS_WITH(CryptCreateHash(provider_, algorithm, 0, 0, &hash), NTE_BAD_ALGID);
  }
  EXPECT_FAILS_WITH(CryptCreateHash(provider_, CALG_MD5, 0, 1, &hash), NTE_BAD_FLAGS);
  const HCRYPTKEY key = Import(CALG_DES, kDesKey);
  // The key is a live one, so what is refused is giving a key at all to a plain MD5 hash.
  EXPECT_FAILS_WITH(CryptCreateHash(provider_, CALG_MD5, key, 0, &hash), NTE_BAD_KEY);
  EXPECT_EQ(hash, kSentinel) << "the out slot is written only on success";
  CryptDestroyKey(key);

  hash = NewHash();
  BYTE value[16];
  DWORD size = sizeof value;
  EXPECT_FAILS_WITH(CryptHashData(hash, nullptr, 1, 0), ERROR_INVALID_PARAMETER);
  // A null pointer is accepted when the length is zero; the line above shows that one byte is
  // enough to make it an error.
  EXPECT_TRUE(CryptHashData(hash, nullptr, 0, 0));
  EXPECT_FAILS_WITH(CryptHashData(hash, value, 1, 1), NTE_BAD_FLAGS);
  EXPECT_FAILS_WITH(CryptGetHashParam(hash, HP_HASHVAL, value, nullptr, 0),
                    ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 1), NTE_BAD_FLAGS);
  EXPECT_TRUE(CryptDestroyHash(hash));
}

// Reading the digest closes a hash to more data, but asking for its size must not. The test hashes
// "a", asks for the size, then adds "bc".
TEST_F(Subset, ASizeQueryDoesNotFinishTheHash) {
  const HCRYPTHASH hash = NewHash();
  const BYTE abc[] = {'a', 'b', 'c'};
  ASSERT_TRUE(CryptHashData(hash, abc, 1, 0));
  DWORD size = 0;
  ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, nullptr, &size, 0));
  EXPECT_EQ(size, 16u);
  EXPECT_TRUE(CryptHashData(hash, abc + 1, 2, 0));
  BYTE value[16];
  // `size` still holds the 16 from the query and now states the capacity of `value`.
  ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0));
  EXPECT_EQ(value[0], 0x90);  // MD5("abc") = 900150983cd2..., not MD5("a") = 0cc175b9...
  EXPECT_TRUE(CryptDestroyHash(hash));
}

TEST_F(Subset, AShortBufferDoesNotFinishTheHash) {
  const HCRYPTHASH hash = NewHash();
  BYTE value[16];
  // One byte less than an MD5 digest needs. The refused read must leave the hash open, or the data
  // added next would be rejected.
  DWORD size = 15;
  EXPECT_FAILS_WITH(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0), ERROR_MORE_DATA);
  const BYTE abc[] = {'a', 'b', 'c'};
  EXPECT_TRUE(CryptHashData(hash, abc, 3, 0));
  // The size is set again so that the test does not rely on what the refused call left in it.
  size = sizeof value;
  EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0));
  // Looking at the last byte shows that the whole digest was written, including the byte the short
  // buffer had no room for.
  EXPECT_EQ(value[15], 0x72);  // MD5("abc") = ...7f72
  EXPECT_TRUE(CryptDestroyHash(hash));
}

TEST_F(Subset, ImportArgumentsAreChecked) {
  struct Case {
    const char* label;
    Bytes blob;
    // The value 1 used in one row need not be a real key: a nonzero wrapping handle is enough for
    // the refusal.
    HCRYPTKEY wrapping;
    DWORD flags;
    DWORD error;
  };
  // The MD5 row carries 16 key bytes and still expects NTE_BAD_ALGID, so the algorithm is what is
  // judged. Type 7 gets the same error because DES has no private key, whereas an unknown type
  // gets NTE_BAD_TYPE.
  const Case cases[] = {
      {"version", Blob(PLAINTEXTKEYBLOB, 3, CALG_DES, kDesKey), 0, 0, NTE_BAD_VER},
      {"hash algorithm", Blob(PLAINTEXTKEYBLOB, 2, CALG_MD5, kAesKey), 0, 0, NTE_BAD_ALGID},
      {"private key blob of DES", Blob(7, 2, CALG_DES, kDesKey), 0, 0, NTE_BAD_ALGID},
      {"unknown blob type", Blob(0x55, 2, CALG_DES, kDesKey), 0, 0, NTE_BAD_TYPE},
      {"DES with 16 bytes", Blob(PLAINTEXTKEYBLOB, 2, CALG_DES, kAesKey), 0, 0, NTE_BAD_DATA},
      {"AES with 8 bytes", Blob(PLAINTEXTKEYBLOB, 2, CALG_AES_128, kDesKey), 0, 0, NTE_BAD_DATA},
      {"a wrapping key", Blob(PLAINTEXTKEYBLOB, 2, CALG_DES, kDesKey), 1, 0, NTE_BAD_KEY},
      {"unknown flag", Blob(PLAINTEXTKEYBLOB, 2, CALG_DES, kDesKey), 0, 2, NTE_BAD_FLAGS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HCRYPTKEY key = kSentinel;
    EXPECT_FAILS_WITH(CryptImportKey(provider_, c.blob.data(), static_cast<DWORD>(c.blob.size()),
                                     c.wrapping, c.flags, &key),
                      c.error);
    EXPECT_EQ(key, kSentinel);
  }
  const Bytes good = Blob(PLAINTEXTKEYBLOB, 2, CALG_DES, kDesKey);
  // The blob is a valid one, which leaves the null output pointer as the sole reason to fail.
  EXPECT_FAILS_WITH(CryptImportKey(provider_, good.data(), 44, 0, 0, nullptr),
                    ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(CryptImportKey(provider_, nullptr, 44, 0, 0, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(Subset, GeneratedDesKeysHaveOddParity) {
  // A random byte has odd parity half the time, so all eight would pass by luck once in 256 keys.
  // Twenty keys make that negligible.
  for (int i = 0; i < 20; ++i) {
    HCRYPTKEY key = 0;
    ASSERT_TRUE(CryptGenKey(provider_, CALG_DES, CRYPT_EXPORTABLE, &key));
    // Twelve header bytes and eight key bytes, which is why the parity loop runs from 12 to 19.
    BYTE blob[20];
    DWORD size = sizeof blob;
    ASSERT_TRUE(CryptExportKey(key, 0, PLAINTEXTKEYBLOB, 0, blob, &size));
    for (int b = 12; b < 20; ++b) EXPECT_EQ(__builtin_popcount(blob[b]) % 2, 1) << int(blob[b]);
    EXPECT_TRUE(CryptDestroyKey(key));
  }
}

TEST_F(Subset, GenKeyArgumentsAreChecked) {
  HCRYPTKEY key = kSentinel;
  // The upper 16 bits of the flags carry the key length in bits. DES is asked for as 64, parity
  // bits included, so 56 is refused here and 64 is accepted further down. For AES-128, 256
  // contradicts the algorithm.
  EXPECT_FAILS_WITH(CryptGenKey(provider_, CALG_DES, 56 << 16, &key), NTE_BAD_FLAGS);
  EXPECT_FAILS_WITH(CryptGenKey(provider_, CALG_AES_128, 256 << 16, &key), NTE_BAD_FLAGS);
  EXPECT_FAILS_WITH(CryptGenKey(provider_, CALG_AES_128, 4, &key), NTE_BAD_FLAGS);
  EXPECT_FAILS_WITH(CryptGenKey(provider_, CALG_MD5, 0, &key), NTE_BAD_ALGID);
  EXPECT_FAILS_WITH(CryptGenKey(provider_, CALG_DES, 0, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key, kSentinel);
  ASSERT_TRUE(CryptGenKey(provider_, CALG_DES, 64 << 16, &key));
  EXPECT_TRUE(CryptDestroyKey(key));

  HCRYPTPROV full = 0;
  ASSERT_TRUE(CryptAcquireContextW(&full, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  // The same algorithm that the fixture's context accepts is refused here because of the provider
  // type.
  EXPECT_FAILS_WITH(CryptGenKey(full, CALG_AES_128, 0, &key), NTE_BAD_ALGID);
  EXPECT_TRUE(CryptReleaseContext(full, 0));
}

TEST_F(Subset, ExportAndParameterArgumentsAreChecked) {
  const HCRYPTKEY key = Import(CALG_AES_128, kAesKey);
  const HCRYPTKEY other = Import(CALG_DES, kDesKey);
  DWORD size = 0;
  // The null buffers make these size queries, so the arguments must be checked even when no key
  // bytes are asked for. `other` is a valid key, and wrapping with it is still refused.
  EXPECT_FAILS_WITH(CryptExportKey(key, other, PLAINTEXTKEYBLOB, 0, nullptr, &size), NTE_BAD_KEY);
  EXPECT_FAILS_WITH(CryptExportKey(key, 0, 7, 0, nullptr, &size), NTE_BAD_TYPE);
  EXPECT_FAILS_WITH(CryptExportKey(key, 0, PLAINTEXTKEYBLOB, 1, nullptr, &size), NTE_BAD_FLAGS);
  EXPECT_FAILS_WITH(CryptExportKey(key, 0, PLAINTEXTKEYBLOB, 0, nullptr, nullptr),
                    ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(CryptGetKeyParam(key, 0x77, nullptr, &size, 0), NTE_BAD_TYPE);
  EXPECT_FAILS_WITH(CryptGetKeyParam(key, KP_MODE, nullptr, &size, 1), NTE_BAD_FLAGS);
  EXPECT_FAILS_WITH(CryptGetKeyParam(key, KP_MODE, nullptr, nullptr, 0), ERROR_INVALID_PARAMETER);
  // Twelve header bytes and a 16-byte key. The comparison from offset 12 shows that the imported
  // key comes out unchanged.
  BYTE blob[28];
  size = sizeof blob;
  ASSERT_TRUE(CryptExportKey(key, 0, PLAINTEXTKEYBLOB, 0, blob, &size));
  EXPECT_EQ(std::memcmp(blob + 12, kAesKey.data(), 16), 0);
  CryptDestroyKey(key);
  CryptDestroyKey(other);
}

TEST_F(Subset, CipherArgumentsAreChecked) {
  const HCRYPTKEY key = Import(CALG_DES, kDesKey);
  const HCRYPTHASH hash = NewHash();
  BYTE data[16] = {};
  DWORD length = 8;
  // A live hash handle is passed, so the cipher calls refuse hashing alongside the data, not a
  // broken handle.
  EXPECT_FAILS_WITH(CryptEncrypt(key, hash, TRUE, 0, data, &length, 16), NTE_BAD_HASH);
  EXPECT_FAILS_WITH(CryptEncrypt(key, 0, TRUE, 1, data, &length, 16), NTE_BAD_FLAGS);
  EXPECT_FAILS_WITH(CryptEncrypt(key, 0, TRUE, 0, data, nullptr, 16), ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(CryptDecrypt(key, hash, TRUE, 0, data, &length), NTE_BAD_HASH);
  EXPECT_FAILS_WITH(CryptDecrypt(key, 0, TRUE, 1, data, &length), NTE_BAD_FLAGS);
  EXPECT_FAILS_WITH(CryptDecrypt(key, 0, TRUE, 0, nullptr, &length), ERROR_INVALID_PARAMETER);
  // Padded ciphertext has at least one block, so an empty final decryption is bad data. The same
  // empty input in a non-final call succeeds and does nothing.
  length = 0;
  EXPECT_FAILS_WITH(CryptDecrypt(key, 0, TRUE, 0, data, &length), NTE_BAD_DATA);
  EXPECT_TRUE(CryptDecrypt(key, 0, FALSE, 0, data, &length));
  EXPECT_EQ(length, 0u);
  CryptDestroyHash(hash);
  CryptDestroyKey(key);
}

TEST_F(Subset, PartialBlocksAreRefusedBeforeAnythingIsDecrypted) {
  const HCRYPTKEY key = Import(CALG_AES_128, kAesKey);
  // One whole AES block and 15 bytes more. Code that decrypted block by block would change the
  // first 16 bytes before it met the partial block, and the comparison below would catch it.
  BYTE data[31];
  for (int i = 0; i < 31; ++i) data[i] = static_cast<BYTE>(i);
  BYTE before[31];
  std::memcpy(before, data, sizeof data);
  for (const BOOL final : {TRUE, FALSE}) {
    // Set again on each pass: the length must be unchanged after the refusal, for final and
    // non-final calls alike.
    DWORD length = 31;
    EXPECT_FAILS_WITH(CryptDecrypt(key, 0, final, 0, data, &length), NTE_BAD_DATA);
    EXPECT_EQ(length, 31u);
    EXPECT_EQ(std::memcmp(data, before, sizeof data), 0);
  }
  CryptDestroyKey(key);
}

TEST_F(Subset, ARefusedDecryptionChangesNothing) {
  // Three DES blocks: "0123456789abcdef" encrypted, then a block that decrypts to bad padding.
  const HCRYPTKEY encrypting = Import(CALG_DES, kDesKey);
  // The 16 characters fill two blocks, and the 8 zero bytes after them are room for padding. As 16
  // is a multiple of 8, the padding is a block of its own, eight bytes of 0x08, and the length
  // becomes 24.
  BYTE message[24] = {'0', '1', '2', '3', '4', '5', '6', '7',
                      '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  DWORD length = 16;
  ASSERT_TRUE(CryptEncrypt(encrypting, 0, TRUE, 0, message, &length, sizeof message));
  ASSERT_EQ(length, 24u);
  CryptDestroyKey(encrypting);

  // A fresh import starts the chain from the beginning, just as the encrypting key did.
  const HCRYPTKEY key = Import(CALG_DES, kDesKey);
  BYTE first[8];
  std::memcpy(first, message, 8);
  length = 8;
  // This non-final call leaves the first ciphertext block in the key's chain, and decrypting the
  // second block depends on it.
  ASSERT_TRUE(CryptDecrypt(key, 0, FALSE, 0, first, &length));

  BYTE damaged[16];
  std::memcpy(damaged, message + 8, 16);
  // In CBC mode a plaintext block is the decrypted block XORed with the ciphertext block before
  // it. Index 7 is the last byte of the second block, so the flip carries over to the last byte of
  // the padding. 0x48 is 72, more than a block of 8 can hold.
  damaged[7] ^= 0x40;  // flips bit 6 of the last plaintext byte: 0x08 becomes 0x48
  BYTE before[16];
  std::memcpy(before, damaged, 16);
  length = 16;
  EXPECT_FAILS_WITH(CryptDecrypt(key, 0, TRUE, 0, damaged, &length), NTE_BAD_DATA);
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(std::memcmp(damaged, before, 16), 0);

  // The chain is where the refused call found it: the undamaged rest still decrypts.
  BYTE rest[16];
  std::memcpy(rest, message + 8, 16);
  length = 16;
  // Had the refused call moved the chain on, "89abcdef" would come out garbled. The 16 bytes lose
  // 8 of padding, which leaves a length of 8.
  ASSERT_TRUE(CryptDecrypt(key, 0, TRUE, 0, rest, &length));
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(std::memcmp(rest, "89abcdef", 8), 0);
  EXPECT_EQ(std::memcmp(first, "01234567", 8), 0);
  CryptDestroyKey(key);
}

}  // namespace
