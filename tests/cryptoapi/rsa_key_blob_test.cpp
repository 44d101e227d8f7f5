// The RSA key blobs of the POSIX CryptoAPI subset against blobs that Wine's real CryptoAPI
// exported for the same keys (tests/fixtures/blobs, made by make_blob_fixtures.sh), round trips
// of fresh keys, damaged blobs, and key identifiers against the subject key identifiers that the
// OpenSSL command line wrote into the test PKI.
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "common/fixture_bytes.h"
#include "cryptoapi/error_codes.h"
#include "keys/key_identifier.h"
#include "openssl/library_context.h"
#include "handles/platform_error.h"
#include "keys/rsa_key.h"
#include "keys/rsa_key_blob.h"

namespace {

using cryptoapi::KeyIdentifier;
using cryptoapi::PkeyPtr;
using cryptoapi::PlatformError;
using cryptoapi::RsaKeyBlob;
using Bytes = std::vector<BYTE>;

// Frees the certificate on each way out of a test, including the early return of a failed ASSERT.
struct X509Deleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using DigestContextPtr = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

// The numbers of a two-prime RSA key under their OpenSSL parameter names. The first two, modulus
// and public exponent, are the public half; ExpectSameComponents treats the rest as private.
constexpr const char* kComponents[] = {
    OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,           OSSL_PKEY_PARAM_RSA_D,
    OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,     OSSL_PKEY_PARAM_RSA_EXPONENT1,
    OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};

std::string FixturePath(const std::string& relative) {
  return std::string(QLSIGN_FIXTURES_DIR) + "/" + relative;
}

Bytes ReadFixture(const std::string& relative) {
  return qlsign::test::FixtureBytes(relative);
}

// Reports a failure with EXPECT and returns null, because ASSERT works only in functions that
// return void. Callers therefore assert on the result before they use the key.
PkeyPtr ReadPemKey(const std::string& relative) {
  std::FILE* file = std::fopen(FixturePath(relative).c_str(), "r");
  EXPECT_NE(file, nullptr) << relative;
  if (file == nullptr) return nullptr;
  PkeyPtr key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
  std::fclose(file);
  EXPECT_NE(key, nullptr) << relative;
  return key;
}

X509Ptr ReadCertificate(const std::string& relative) {
  const Bytes der = ReadFixture(relative);
  // d2i_X509 moves the pointer it is given past the bytes it read, so it gets a copy. Undecodable
  // input gives a null certificate, which the caller has to check.
  const unsigned char* cursor = der.data();
  return X509Ptr(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
}

// The platform error that `call` fails with, or 0 when it succeeds.
DWORD ErrorOf(const std::function<void()>& call) {
  // Only PlatformError becomes a return value. Any other exception passes through and fails the
  // test that made the call.
  try {
    call();
  } catch (const PlatformError& error) {
    return error.code();
  }
  return 0;
}

// The buffer is sized from the key's own bit length, so 2048 bits give 1172 bytes. A refusal by
// the size or the write step leaves as a PlatformError, which lets tests wrap this helper in
// ErrorOf.
Bytes PrivateBlobOf(const EVP_PKEY* key, ALG_ID algorithm) {
  Bytes blob(cryptoapi::RsaPrivateKeyBlobSize(cryptoapi::RsaKeyBlobBits(key)));
  cryptoapi::WriteRsaPrivateKeyBlob(key, algorithm, blob);
  return blob;
}

Bytes PublicBlobOf(const EVP_PKEY* key, ALG_ID algorithm) {
  Bytes blob(cryptoapi::RsaPublicKeyBlobSize(cryptoapi::RsaKeyBlobBits(key)));
  cryptoapi::WriteRsaPublicKeyBlob(key, algorithm, blob);
  return blob;
}

// Compares two keys number by number. With with_private false it also demands that `actual` has no
// private numbers, while `expected` may be a full pair. A failed ASSERT leaves only this helper;
// the calling test goes on.
void ExpectSameComponents(const EVP_PKEY* expected, const EVP_PKEY* actual, bool with_private) {
  for (const char* name : kComponents) {
    const auto want = cryptoapi::RsaComponentOf(expected, name);
    const auto got = cryptoapi::RsaComponentOf(actual, name);
    // The names are C strings, so they are compared as std::string; a plain == would compare
    // addresses.
    const bool is_public =
        std::string(name) == OSSL_PKEY_PARAM_RSA_N || std::string(name) == OSSL_PKEY_PARAM_RSA_E;
    if (!with_private && !is_public) {
      EXPECT_EQ(got, nullptr) << name;
      continue;
    }
    ASSERT_NE(want, nullptr) << name;
    ASSERT_NE(got, nullptr) << name;
    EXPECT_EQ(BN_cmp(want.get(), got.get()), 0) << name;
  }
}

// Signs in two calls: the first, without a buffer, gives the largest size the signature can have,
// and the second writes it and sets the size really used. Padding stays at OpenSSL's default for
// the key type, as it does in Verifies, so the two agree.
Bytes Sign(EVP_PKEY* key, const Bytes& data) {
  const DigestContextPtr context(EVP_MD_CTX_new());
  std::size_t size = 0;
  EXPECT_EQ(EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key), 1);
  EXPECT_EQ(EVP_DigestSign(context.get(), nullptr, &size, data.data(), data.size()), 1);
  Bytes signature(size);
  EXPECT_EQ(EVP_DigestSign(context.get(), signature.data(), &size, data.data(), data.size()), 1);
  signature.resize(size);
  return signature;
}

bool Verifies(EVP_PKEY* key, const Bytes& data, const Bytes& signature) {
  const DigestContextPtr context(EVP_MD_CTX_new());
  // OpenSSL may answer 0 or a negative number on failure, so only exactly 1 counts as verified.
  // The && keeps the verification from running on a context whose setup failed.
  return EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
         EVP_DigestVerify(context.get(), signature.data(), signature.size(), data.data(),
                          data.size()) == 1;
}

const Bytes kMessage{'b', 'l', 'o', 'b', ' ', 't', 'e', 's', 't'};

// Each key of the fixtures, with each algorithm Wine exported it under.
struct WineBlobCase {
  // File stem under blobs/, shared by the PEM key and its exported blobs.
  const char* key;
  const char* kind;  // file part: keyx or sign
  ALG_ID algorithm;
  DWORD bits;
};

// GoogleTest finds this by argument-dependent lookup and prints, for example, anna-2048.keyx in a
// failure message instead of the raw bytes of the struct.
void PrintTo(const WineBlobCase& blob_case, std::ostream* out) {
  *out << blob_case.key << "." << blob_case.kind;
}

class WineBlobTest : public ::testing::TestWithParam<WineBlobCase> {
 protected:
  // For anna-2048, keyx and "private" this gives blobs/anna-2048.keyx.private.blob.
  std::string Blob(const char* visibility) const {
    return std::string("blobs/") + GetParam().key + "." + GetParam().kind + "." + visibility +
           ".blob";
  }
  // Read while the fixture object is built, before the test body runs. A failed read leaves null
  // here, so each test asserts on it first. The keyx and sign cases of one key read the same PEM
  // file.
  PkeyPtr key_ = ReadPemKey(std::string("blobs/") + GetParam().key + ".key");
};

TEST_P(WineBlobTest, OurBlobsAreWinesBytes) {
  ASSERT_NE(key_, nullptr);
  // Comparing whole vectors covers length, header, field order and padding at once.
  EXPECT_EQ(PrivateBlobOf(key_.get(), GetParam().algorithm), ReadFixture(Blob("private")));
  EXPECT_EQ(PublicBlobOf(key_.get(), GetParam().algorithm), ReadFixture(Blob("public")));
}

TEST_P(WineBlobTest, WinesPrivateBlobDecodesToTheKeyPair) {
  ASSERT_NE(key_, nullptr);
  const RsaKeyBlob blob = cryptoapi::ReadRsaKeyBlob(ReadFixture(Blob("private")));
  EXPECT_EQ(blob.type, PRIVATEKEYBLOB);
  EXPECT_EQ(blob.algorithm, GetParam().algorithm);
  EXPECT_EQ(blob.bits, GetParam().bits);
  ExpectSameComponents(key_.get(), blob.key.get(), true);
  // Equal numbers could still sit in an unusable key object, so the decoded key signs and the PEM
  // key, which never went through a blob, verifies.
  EXPECT_TRUE(Verifies(key_.get(), kMessage, Sign(blob.key.get(), kMessage)));
}

TEST_P(WineBlobTest, WinesPublicBlobDecodesToThePublicKey) {
  ASSERT_NE(key_, nullptr);
  const RsaKeyBlob blob = cryptoapi::ReadRsaKeyBlob(ReadFixture(Blob("public")));
  EXPECT_EQ(blob.type, PUBLICKEYBLOB);
  EXPECT_EQ(blob.algorithm, GetParam().algorithm);
  // Passing false also proves that no private number came out of the public blob.
  ExpectSameComponents(key_.get(), blob.key.get(), false);
  // The roles are swapped here, because a key from a public blob can verify but not sign.
  EXPECT_TRUE(Verifies(blob.key.get(), kMessage, Sign(key_.get(), kMessage)));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, WineBlobTest,
    ::testing::Values(WineBlobCase{"anna-2048", "keyx", CALG_RSA_KEYX, 2048},
                      WineBlobCase{"anna-2048", "sign", CALG_RSA_SIGN, 2048},
                      WineBlobCase{"short-coefficient-1024", "keyx", CALG_RSA_KEYX, 1024},
                      WineBlobCase{"short-coefficient-1024", "sign", CALG_RSA_SIGN, 1024}),
    [](const ::testing::TestParamInfo<WineBlobCase>& info) {
      // GoogleTest allows only letters, digits and underscores in test names, so anna-2048 with
      // keyx becomes anna_2048_keyx.
      std::string name = std::string(info.param.key) + "_" + info.param.kind;
      for (char& c : name) c = c == '-' ? '_' : c;
      return name;
    });

TEST(RsaKeyBlobLayout, ShortCoefficientIsZeroPaddedAtTheHighEnd) {
  // 1024 bits: head 20, modulus 128, four fields of 64, then the coefficient's 64 bytes.
  const Bytes blob = ReadFixture("blobs/short-coefficient-1024.keyx.private.blob");
  // After the coefficient comes the private exponent with 128 bytes: 20 + 128 + 5 * 64 + 128 =
  // 596.
  ASSERT_EQ(blob.size(), 596u);
  // The sum is 468. Numbers are stored least significant byte first, so byte 467 is the
  // coefficient's highest, and a zero there means that the value is shorter than its field.
  constexpr std::size_t kCoefficientEnd = 20 + 128 + 5 * 64;
  EXPECT_EQ(blob[kCoefficientEnd - 1], 0) << "the fixture's coefficient fills its field";
}

TEST(RsaKeyBlobLayout, SizesFollowTheKeyLength) {
  // Head 20, modulus 256, five half-length fields of 128 and the private exponent of 256 add up to
  // 1172. The public blob stops after the modulus, at 276.
  EXPECT_EQ(cryptoapi::RsaPrivateKeyBlobSize(2048), 1172u);
  EXPECT_EQ(cryptoapi::RsaPublicKeyBlobSize(2048), 276u);
  EXPECT_EQ(cryptoapi::RsaPrivateKeyBlobSize(1024), 596u);
}

// The parameter is the modulus length in bits.
class RsaKeyBlobRoundTrip : public ::testing::TestWithParam<unsigned> {};

TEST_P(RsaKeyBlobRoundTrip, PrivateBlobGivesBackTheKeyPair) {
  const PkeyPtr original(EVP_RSA_gen(GetParam()));
  ASSERT_NE(original, nullptr);
  const RsaKeyBlob blob = cryptoapi::ReadRsaKeyBlob(PrivateBlobOf(original.get(), CALG_RSA_SIGN));
  EXPECT_EQ(blob.bits, GetParam());
  ExpectSameComponents(original.get(), blob.key.get(), true);
  EXPECT_TRUE(Verifies(original.get(), kMessage, Sign(blob.key.get(), kMessage)));
  // Writing the decoded key again must give the same bytes, so reading loses and reorders nothing.
  EXPECT_EQ(PrivateBlobOf(blob.key.get(), CALG_RSA_SIGN),
            PrivateBlobOf(original.get(), CALG_RSA_SIGN));
}

TEST_P(RsaKeyBlobRoundTrip, PublicBlobGivesBackThePublicKey) {
  const PkeyPtr original(EVP_RSA_gen(GetParam()));
  ASSERT_NE(original, nullptr);
  const RsaKeyBlob blob = cryptoapi::ReadRsaKeyBlob(PublicBlobOf(original.get(), CALG_RSA_KEYX));
  ExpectSameComponents(original.get(), blob.key.get(), false);
  EXPECT_TRUE(Verifies(blob.key.get(), kMessage, Sign(original.get(), kMessage)));
  // A key read from a public blob lacks the private numbers, so no private blob can be made of it.
  EXPECT_EQ(ErrorOf([&] { (void)PrivateBlobOf(blob.key.get(), CALG_RSA_KEYX); }), NTE_BAD_KEY);
}

INSTANTIATE_TEST_SUITE_P(KeyLengths, RsaKeyBlobRoundTrip, ::testing::Values(1024u, 2048u));

// A damaged copy of Wine's 2048-bit private blob and the error it gives.
struct DamageCase {
  const char* name;
  // Changes the blob in place. An error of 0 in the same case means that the changed blob must
  // still be read.
  std::function<void(Bytes&)> damage;
  DWORD error;
};

void PrintTo(const DamageCase& damage_case, std::ostream* out) {
  *out << damage_case.name;
}

// Writes least significant byte first, as the blob stores its integers: 4096 at offset 12 becomes
// 00 10 00 00.
void PutDword(Bytes& blob, std::size_t offset, DWORD value) {
  for (std::size_t i = 0; i < 4; ++i) blob[offset + i] = static_cast<BYTE>(value >> (8 * i));
}

class DamagedRsaKeyBlob : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedRsaKeyBlob, IsRefusedWithTheRightError) {
  Bytes blob = ReadFixture("blobs/anna-2048.keyx.private.blob");
  // The offsets in the cases hold only for a 2048-bit private blob, so its size is checked before
  // the damage is done.
  ASSERT_EQ(blob.size(), 1172u);
  GetParam().damage(blob);
  EXPECT_EQ(ErrorOf([&] { (void)cryptoapi::ReadRsaKeyBlob(blob); }), GetParam().error);
}

// Offsets used below: type at 0, version at 1, algorithm at 4, magic at 8, bit length at 12,
// public exponent at 16, modulus at 20 and first prime at 20 + 256 = 276. HeadCut leaves 19 bytes,
// one less than the head. 2040 is a multiple of 8 but not of 16, and 16400 is a multiple of 16, so
// each aims at its own length rule. The two flipped bytes leave every header field intact, so only
// a check of the key numbers can refuse them.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedRsaKeyBlob,
    ::testing::Values(
        DamageCase{"HeadCut", [](Bytes& b) { b.resize(19); }, NTE_BAD_DATA},
        DamageCase{"LastByteCut", [](Bytes& b) { b.pop_back(); }, NTE_BAD_DATA},
        DamageCase{"CutToThePublicBlob", [](Bytes& b) { b.resize(276); }, NTE_BAD_DATA},
        DamageCase{"PlaintextType", [](Bytes& b) { b[0] = PLAINTEXTKEYBLOB; }, NTE_BAD_TYPE},
        DamageCase{"OtherVersion", [](Bytes& b) { b[1] = 3; }, NTE_BAD_VER},
        DamageCase{"DesAlgorithm", [](Bytes& b) { PutDword(b, 4, CALG_DES); }, NTE_BAD_ALGID},
        DamageCase{"PublicMagic", [](Bytes& b) { PutDword(b, 8, 0x31415352); }, NTE_BAD_DATA},
        DamageCase{"PublicTypeWithPrivateMagic", [](Bytes& b) { b[0] = PUBLICKEYBLOB; },
                   NTE_BAD_DATA},
        DamageCase{"BitlenBeyondTheBlob", [](Bytes& b) { PutDword(b, 12, 4096); }, NTE_BAD_DATA},
        DamageCase{"BitlenShorterThanTheKey", [](Bytes& b) { PutDword(b, 12, 1024); },
                   NTE_BAD_DATA},
        DamageCase{"BitlenNotAMultipleOf16", [](Bytes& b) { PutDword(b, 12, 2040); }, NTE_BAD_DATA},
        DamageCase{"BitlenBelow512", [](Bytes& b) { PutDword(b, 12, 256); }, NTE_BAD_DATA},
        DamageCase{"BitlenAbove16384", [](Bytes& b) { PutDword(b, 12, 16400); }, NTE_BAD_DATA},
        DamageCase{"ZeroPublicExponent", [](Bytes& b) { PutDword(b, 16, 0); }, NTE_BAD_DATA},
        DamageCase{"FlippedPrimeByte", [](Bytes& b) { b[20 + 256 + 7] ^= 0x01; }, NTE_BAD_DATA},
        DamageCase{"FlippedModulusByte", [](Bytes& b) { b[20] ^= 0x80; }, NTE_BAD_DATA},
        DamageCase{"TrailingBytesAreIgnored", [](Bytes& b) { b.resize(b.size() + 16, 0xEE); }, 0}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

TEST(RsaKeyBlobWriting, RefusesWhatNoBlobCarries) {
  const PkeyPtr key = ReadPemKey("blobs/anna-2048.key");
  ASSERT_NE(key, nullptr);
  // Exactly the right size for this key, so the algorithm is the only thing wrong with the first
  // call.
  Bytes blob(1172);
  EXPECT_EQ(ErrorOf([&] { cryptoapi::WriteRsaPrivateKeyBlob(key.get(), CALG_SHA1, blob); }),
            NTE_BAD_ALGID);
  // One byte less than the 1172 that the key needs.
  Bytes short_blob(1171);
  EXPECT_EQ(
      ErrorOf([&] { cryptoapi::WriteRsaPrivateKeyBlob(key.get(), CALG_RSA_KEYX, short_blob); }),
      NTE_BAD_LEN);

  const PkeyPtr elliptic(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  EXPECT_EQ(ErrorOf([&] { (void)cryptoapi::RsaKeyBlobBits(elliptic.get()); }), NTE_BAD_KEY);
  // The modulus would take 129 bytes, and the half-length fields could not be whole bytes.
  const PkeyPtr odd_length(EVP_RSA_gen(1032));  // 1032 bits: not a multiple of 16
  EXPECT_EQ(ErrorOf([&] { (void)cryptoapi::RsaKeyBlobBits(odd_length.get()); }), NTE_BAD_KEY);
}

TEST(RsaKeyBlobWriting, FailureLeavesNoKeyBytesBehind) {
  // The public half has a head and a modulus but no factors: the write fails after it began.
  const PkeyPtr key = ReadPemKey("blobs/anna-2048.key");
  ASSERT_NE(key, nullptr);
  // Going through a public blob is how this test gets a key without its private half.
  const RsaKeyBlob public_key = cryptoapi::ReadRsaKeyBlob(PublicBlobOf(key.get(), CALG_RSA_KEYX));
  // The filler tells a cleared buffer from an untouched one: had the writer simply left the buffer
  // alone, 0xAA would remain.
  Bytes blob(1172, 0xAA);
  EXPECT_EQ(ErrorOf([&] {
              cryptoapi::WriteRsaPrivateKeyBlob(public_key.key.get(), CALG_RSA_KEYX, blob);
            }),
            NTE_BAD_KEY);
  // The whole buffer must be zero, not just the part written before the failure.
  EXPECT_EQ(blob, Bytes(1172, 0));
}

TEST(RsaKeyBlobWriting, PublicExponentWiderThanADwordIsRefused) {
  // Key generation goes through a context because EVP_RSA_gen takes only a length and leaves no
  // choice of exponent.
  const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
  ASSERT_EQ(EVP_PKEY_keygen_init(context.get()), 1);
  const std::unique_ptr<BIGNUM, decltype(&BN_free)> exponent(BN_new(), BN_free);
  // The blob keeps the exponent in four bytes. Cut to 32 bits this value would become 1, so the
  // writer has to refuse it rather than shorten it.
  ASSERT_EQ(BN_set_word(exponent.get(), 0x100000001ULL), 1);  // 2^32 + 1
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), 1024), 1);
  // The set1 form leaves ownership of the exponent with the caller, so the unique_ptr above still
  // frees it.
  ASSERT_EQ(EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent.get()), 1);
  EVP_PKEY* generated = nullptr;
  ASSERT_EQ(EVP_PKEY_keygen(context.get(), &generated), 1);
  // Takes over the key that keygen allocated, which nothing else would free.
  const PkeyPtr key(generated);
  Bytes blob(cryptoapi::RsaPublicKeyBlobSize(1024));
  EXPECT_EQ(ErrorOf([&] { cryptoapi::WriteRsaPublicKeyBlob(key.get(), CALG_RSA_KEYX, blob); }),
            NTE_BAD_KEY);
}

// The test PKI's certificates carry the subject key identifier that `openssl x509` computed
// (subjectKeyIdentifier = hash): the SHA-1 of the public key's BIT STRING contents.
class KeyIdentifierTest : public ::testing::TestWithParam<const char*> {};

// Reaches the identifier by two routes, from the private key file and from the encoded key inside
// the certificate, and holds both against the value stored in the certificate.
TEST_P(KeyIdentifierTest, EqualsTheSubjectKeyIdentifierOfTheCertificate) {
  const std::string name = GetParam();
  const X509Ptr certificate = ReadCertificate("pki/" + name + ".cer");
  ASSERT_NE(certificate, nullptr);
  // The get0 calls lend pointers into the certificate, which must outlive their use; the
  // identifier is copied into a vector of its own.
  const ASN1_OCTET_STRING* subject_key_id = X509_get0_subject_key_id(certificate.get());
  ASSERT_NE(subject_key_id, nullptr);
  const Bytes expected(subject_key_id->data, subject_key_id->data + subject_key_id->length);

  const PkeyPtr key = ReadPemKey("pki/" + name + ".key");
  ASSERT_NE(key, nullptr);
  const KeyIdentifier from_key = cryptoapi::KeyIdentifierOfKey(key.get());
  EXPECT_EQ(Bytes(from_key.begin(), from_key.end()), expected);

  // The data of an ASN1_BIT_STRING leaves out the leading octet that counts unused bits, and its
  // length is in bytes, so it can be hashed as it stands.
  const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(certificate.get());
  const KeyIdentifier from_certificate = cryptoapi::KeyIdentifierOfEncodedKey(
      std::span<const BYTE>(bits->data, static_cast<std::size_t>(bits->length)));
  EXPECT_EQ(Bytes(from_certificate.begin(), from_certificate.end()), expected);
}

// The identifier depends on the modulus and public exponent alone, so a trip through a public blob
// must not change it.
TEST_P(KeyIdentifierTest, KeyFromABlobHasTheSameIdentifier) {
  const std::string name = GetParam();
  const PkeyPtr key = ReadPemKey("pki/" + name + ".key");
  ASSERT_NE(key, nullptr);
  const RsaKeyBlob blob = cryptoapi::ReadRsaKeyBlob(PublicBlobOf(key.get(), CALG_RSA_SIGN));
  EXPECT_EQ(cryptoapi::KeyIdentifierOfKey(blob.key.get()),
            cryptoapi::KeyIdentifierOfKey(key.get()));
}

TEST(KeyIdentifier, OfAKeyThatIsNotRsaIsRefused) {
  const PkeyPtr elliptic(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  ASSERT_NE(elliptic, nullptr);
  EXPECT_EQ(ErrorOf([&] { (void)cryptoapi::KeyIdentifierOfKey(elliptic.get()); }), NTE_BAD_KEY);
}

// Each value is the stem of a .cer and a .key file under pki/, which have to belong together.
INSTANTIATE_TEST_SUITE_P(TestPki, KeyIdentifierTest,
                         ::testing::Values("brixholt-sign-anna", "osmk-xchg-juergen"));

}  // namespace
