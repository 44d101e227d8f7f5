// Signatures of hashes (CryptSignHashW, CryptVerifySignatureW) through the platform's calls only:
// on POSIX against cryptoapi/, on Windows and under Wine against the real software provider. The
// expected signatures were made by `openssl dgst -sign` (tests/fixtures/pki/make_signatures.sh)
// with the key that the container imports here; RSASSA-PKCS1-v1_5 is deterministic, so the
// platform's signature, least significant byte first, is OpenSSL's reversed.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "common/fixture_bytes.h"
#include "common/throw_away_platform_folder.h"
#include "platform_test_support.h"

namespace qlsign::test {
namespace {

using platform::ScopedPCCERT_CONTEXT;

// Signs hashes with an RSA key imported into a throw-away container and compares the results with
// stored signatures, which have the opposite byte order. The HashSignatures fixture sets up two
// contexts: the container signs with its private key, and a separate verification context checks
// with the public key from a certificate. Data goes through HashOf into a hash of one of these
// contexts, then to SignatureOf or Verify. Parameterised suites derived from the fixture run the
// matching and the mismatching signatures. The remaining tests pin down buffer sizes, the state of
// the hash after signing, descriptions and the error code of each refused call.
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr DWORD kSignatureSize = 256;  // a 2048-bit modulus
constexpr DWORD kAlgorithmOffset = 4;  // of aiKeyAlg in the blob's BLOBHEADER
constexpr std::string_view kData = "1234567890";
constexpr const char* kSha1Signature = "pki/brixholt-sign-anna.sha1.sig";
constexpr const char* kMd5Signature = "pki/brixholt-sign-anna.md5.sig";
constexpr const char* kSignerCertificate = "pki/brixholt-sign-anna.cer";

Bytes ReadFixture(const std::string& name) {
  return qlsign::test::FixtureBytes(name);
}

// Takes its argument by value, so the caller's bytes keep their order and a temporary can be
// passed directly. It serves both directions, platform order to OpenSSL order and back.
Bytes Reversed(Bytes bytes) {
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

// The PRIVATEKEYBLOB of brixholt-sign-anna's key, as the key of `spec`.
Bytes SignerKeyBlob(DWORD spec) {
  // The import chooses the container's key slot by the algorithm identifier in the blob, not by a
  // parameter, so one stored blob can serve as either key once that field is patched in memory.
  Bytes blob = ReadFixture("containers/brixholt-sign-anna.keyx.private.blob");
  const ALG_ID algorithm = spec == AT_SIGNATURE ? CALG_RSA_SIGN : CALG_RSA_KEYX;
  // Writes the identifier least significant byte first, as the header holds it: CALG_RSA_SIGN is
  // 0x00002400, so bytes 4 to 7 become 00 24 00 00. The size check keeps a blob that is too short
  // from being written past its end.
  for (DWORD i = 0; i < 4 && blob.size() > kAlgorithmOffset + i; ++i) {
    blob[kAlgorithmOffset + i] = static_cast<BYTE>(algorithm >> (8 * i));
  }
  return blob;
}

// Returns a hash that has taken the data but is still open, so the caller may add more, sign it or
// verify with it. The hash belongs to `provider`, which must outlive it. Failures are reported
// with EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
ScopedHCRYPTHASH HashOf(HCRYPTPROV provider, ALG_ID algorithm, std::string_view data) {
  HCRYPTHASH hash = 0;
  EXPECT_TRUE(CryptCreateHash(provider, algorithm, 0, 0, &hash)) << std::hex << GetLastError();
  EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()),
                            static_cast<DWORD>(data.size()), 0))
      << std::hex << GetLastError();
  return ScopedHCRYPTHASH(hash);
}

// The signature of `hash`: a size query, then the signature in a buffer of that size.
Bytes SignatureOf(HCRYPTHASH hash, DWORD spec, LPCWSTR description = nullptr) {
  // The null buffer makes the first call a size query, which leaves the hash open; the second call
  // signs and finishes it. Calling this function again on the same hash is allowed and gives the
  // same signature.
  DWORD size = 0;
  EXPECT_TRUE(CryptSignHashW(hash, spec, description, 0, nullptr, &size))
      << std::hex << GetLastError();
  Bytes signature(size);
  EXPECT_TRUE(CryptSignHashW(hash, spec, description, 0, signature.data(), &size))
      << std::hex << GetLastError();
  // The second call stores the number of bytes it wrote in `size`, so the result is cut to what
  // was really produced.
  signature.resize(size);
  return signature;
}

// A container holding brixholt-sign-anna's key as its exchange key, and a verification context
// holding the public key of the signer's certificate.
class HashSignatures : public ::testing::Test {
 protected:
  // The container was already made by the member's constructor, which can only record a failure,
  // so its handle is checked here first. The verification context has to exist before PublicKeyOf,
  // which imports into it. A failing ASSERT in SetUp keeps the test body from running with missing
  // handles.
  void SetUp() override {
    ASSERT_TRUE(container_.get());
    exchange_key_ = ImportKey(container_.get(), SignerKeyBlob(AT_KEYEXCHANGE), CRYPT_EXPORTABLE);
    ASSERT_TRUE(exchange_key_);
    verify_ = AcquireVerifyContext(PROV_RSA_FULL);
    ASSERT_TRUE(verify_);
    signer_key_ = PublicKeyOf(kSignerCertificate);
    ASSERT_TRUE(signer_key_);
  }

  // CryptSignHashW takes no key handle: it uses the key that `spec` selects in the container the
  // hash was created in. The hash must therefore come from container_ and not from verify_.
  Bytes Sign(ALG_ID algorithm, DWORD spec, std::string_view data = kData) {
    const ScopedHCRYPTHASH hash = HashOf(container_.get(), algorithm, data);
    return SignatureOf(hash.get(), spec);
  }

  // The public key of the certificate `name` of the fixtures, imported into the verification
  // context.
  ScopedHCRYPTKEY PublicKeyOf(const std::string& name) {
    const Bytes der = ReadFixture(name);
    const ScopedPCCERT_CONTEXT certificate(
        CertCreateCertificateContext(kEncoding, der.data(), static_cast<DWORD>(der.size())));
    EXPECT_TRUE(certificate) << name;
    // EXPECT_TRUE records the failure but goes on, so this return is what keeps the code below
    // from dereferencing a null certificate. The caller sees an empty key and has to assert on it.
    if (!certificate) return ScopedHCRYPTKEY();
    HCRYPTKEY key = 0;
    EXPECT_TRUE(CryptImportPublicKeyInfo(verify_.get(), kEncoding,
                                         &certificate.get()->pCertInfo->SubjectPublicKeyInfo, &key))
        << std::hex << GetLastError();
    return ScopedHCRYPTKEY(key);
  }

  // Hashes `data` afresh in the verification context for each call, so one check cannot disturb
  // the next. `length` is passed on as given and must not exceed the bytes in `signature`. The
  // result is returned rather than expected, which lets tests assert success or a particular
  // error.
  BOOL Verify(ALG_ID algorithm, std::string_view data, const Bytes& signature, DWORD length,
              HCRYPTKEY key, LPCWSTR description = nullptr) {
    const ScopedHCRYPTHASH hash = HashOf(verify_.get(), algorithm, data);
    return CryptVerifySignatureW(hash.get(), signature.data(), length, key, description, 0);
  }

  // Members are destroyed in reverse order, so signer_key_ goes before verify_, and exchange_key_
  // before the container that is closed and deleted last. Keep a context declared ahead of the
  // keys that live in it.
  Container container_{PLATFORM_TEXT("qlsign-test-hash-signatures")};
  ScopedHCRYPTKEY exchange_key_;
  ScopedHCRYPTPROV verify_;
  ScopedHCRYPTKEY signer_key_;
};

// One known answer: signing kData with this algorithm and key slot must give the fixture's bytes,
// reversed.
struct OpenSslSignature {
  const char* label;
  ALG_ID algorithm;
  DWORD spec;
  const char* fixture;  // made by `openssl dgst -sha1 (-md5) -sign`
};

class OpenSslSignatures : public HashSignatures,
                          public ::testing::WithParamInterface<OpenSslSignature> {};

TEST_P(OpenSslSignatures, OursReversedAreOpenSsls) {
  const OpenSslSignature& c = GetParam();
  // SetUp fills only the exchange slot, so the signature case imports the same key again under the
  // other identifier. The handle is declared outside the block to stay open until the test ends.
  ScopedHCRYPTKEY signature_key;
  if (c.spec == AT_SIGNATURE) {
    signature_key = ImportKey(container_.get(), SignerKeyBlob(AT_SIGNATURE), CRYPT_EXPORTABLE);
    ASSERT_TRUE(signature_key);
  }
  const Bytes ours = Sign(c.algorithm, c.spec);
  // Has to be fatal, because Verify below is told to read kSignatureSize bytes from this buffer
  // whatever its real size.
  ASSERT_EQ(ours.size(), kSignatureSize);
  // Comparing hex text makes a mismatch readable in the test's output.
  EXPECT_EQ(ToHex(Reversed(ours)), ToHex(ReadFixture(c.fixture)));
  EXPECT_TRUE(Verify(c.algorithm, kData, ours, kSignatureSize, signer_key_.get()))
      << std::hex << GetLastError();
}

TEST_P(OpenSslSignatures, OpenSslsReversedVerifyAndStayAsTheyWere) {
  const OpenSslSignature& c = GetParam();
  const Bytes signature = Reversed(ReadFixture(c.fixture));
  const Bytes copy = signature;
  EXPECT_TRUE(Verify(c.algorithm, kData, signature, kSignatureSize, signer_key_.get()))
      << std::hex << GetLastError();
  EXPECT_EQ(signature, copy) << "the caller's signature is only read";
}

// The SHA-1 rows share one fixture although they use different slots: both slots hold the same RSA
// key and the padding has no random part, so the signatures are equal. The labels become parts of
// test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, OpenSslSignatures,
    ::testing::Values(OpenSslSignature{"Sha1ExchangeKey", CALG_SHA1, AT_KEYEXCHANGE,
                                       kSha1Signature},
                      OpenSslSignature{"Sha1SignatureKey", CALG_SHA1, AT_SIGNATURE, kSha1Signature},
                      OpenSslSignature{"Md5ExchangeKey", CALG_MD5, AT_KEYEXCHANGE, kMd5Signature}),
    [](const ::testing::TestParamInfo<OpenSslSignature>& info) { return info.param.label; });

// Verify creates its hash in verify_, while this key handle comes from the container. The test
// therefore also shows that a key of one context can check a hash of another.
TEST_F(HashSignatures, VerifiesWithTheContainersOwnKey) {
  HCRYPTKEY own = 0;
  ASSERT_TRUE(CryptGetUserKey(container_.get(), AT_KEYEXCHANGE, &own))
      << std::hex << GetLastError();
  const ScopedHCRYPTKEY owner(own);
  EXPECT_TRUE(Verify(CALG_SHA1, kData, Sign(CALG_SHA1, AT_KEYEXCHANGE), kSignatureSize, own))
      << std::hex << GetLastError();
}

// One way for a signature not to match. A row departs from the valid combination of kData, SHA-1,
// the signer's certificate and the untouched signature in a single respect, so a failure points to
// that respect.
struct Mismatch {
  const char* label;
  ALG_ID algorithm;
  std::string_view data;
  const char* certificate;
  void (*damage)(Bytes& signature);  // of the platform-order signature of kData, or null
};

class Mismatches : public HashSignatures, public ::testing::WithParamInterface<Mismatch> {};

// Starts from a signature that is valid in platform order and applies the row's damage, if it has
// one. The length passed is that of the damaged bytes, so the short and long rows really reach the
// platform as 255 and 257 bytes. Wrong lengths must give the same error as wrong contents.
TEST_P(Mismatches, AreBadSignatures) {
  const Mismatch& c = GetParam();
  Bytes signature = Reversed(ReadFixture(kSha1Signature));
  if (c.damage != nullptr) c.damage(signature);
  const ScopedHCRYPTKEY key = PublicKeyOf(c.certificate);
  ASSERT_TRUE(key);
  EXPECT_FAILS_WITH(
      Verify(c.algorithm, c.data, signature, static_cast<DWORD>(signature.size()), key.get()),
      NTE_BAD_SIGNATURE);
}

INSTANTIATE_TEST_SUITE_P(
    Sha1Signature, Mismatches,
    ::testing::Values(Mismatch{"FlippedBit", CALG_SHA1, kData, kSignerCertificate,
                               [](Bytes& s) { s[100] ^= 0x01; }},
                      Mismatch{"MostSignificantByteFirst", CALG_SHA1, kData, kSignerCertificate,
                               [](Bytes& s) { std::reverse(s.begin(), s.end()); }},
                      Mismatch{"OneByteShort", CALG_SHA1, kData, kSignerCertificate,
                               [](Bytes& s) { s.pop_back(); }},
                      // The same number with a zero most significant byte: longer than the modulus.
                      Mismatch{"OneZeroByteLonger", CALG_SHA1, kData, kSignerCertificate,
                               [](Bytes& s) { s.push_back(0); }},
                      Mismatch{"OtherData", CALG_SHA1, "1234567891", kSignerCertificate, nullptr},
                      Mismatch{"OtherKey", CALG_SHA1, kData, "pki/brixholt-xchg-anna.cer", nullptr},
                      Mismatch{"OtherHashAlgorithm", CALG_MD5, kData, kSignerCertificate, nullptr}),
    [](const ::testing::TestParamInfo<Mismatch>& info) { return info.param.label; });

TEST_F(HashSignatures, SizeQueryAndShortBufferReportTheModulusLengthAndLeaveTheHashOpen) {
  // Only "1234" is hashed at first; "567890" follows after the two calls that must not finish the
  // hash.
  const ScopedHCRYPTHASH hash = HashOf(container_.get(), CALG_SHA1, kData.substr(0, 4));
  DWORD size = 0;
  ASSERT_TRUE(CryptSignHashW(hash.get(), AT_KEYEXCHANGE, nullptr, 0, nullptr, &size))
      << std::hex << GetLastError();
  EXPECT_EQ(size, kSignatureSize);

  // The fill pattern shows whether the failing call wrote anything. The buffer has all 256 bytes,
  // but the call is told of 255, and it must correct `size` to 256.
  Bytes buffer(kSignatureSize, 0xA5);
  size = kSignatureSize - 1;
  EXPECT_FAILS_WITH(CryptSignHashW(hash.get(), AT_KEYEXCHANGE, nullptr, 0, buffer.data(), &size),
                    ERROR_MORE_DATA);
  EXPECT_EQ(size, kSignatureSize);
  EXPECT_EQ(buffer, Bytes(kSignatureSize, 0xA5));

  // Neither call finished the hash: the rest of the data still goes in.
  const std::string_view rest = kData.substr(4);
  ASSERT_TRUE(CryptHashData(hash.get(), reinterpret_cast<const BYTE*>(rest.data()),
                            static_cast<DWORD>(rest.size()), 0))
      << std::hex << GetLastError();
  // Equality with the signature of the whole of kData proves that both pieces went in, in order,
  // and that the earlier calls added nothing.
  EXPECT_EQ(ToHex(Reversed(SignatureOf(hash.get(), AT_KEYEXCHANGE))),
            ToHex(ReadFixture(kSha1Signature)));
}

TEST_F(HashSignatures, SigningFinishesTheHashAsFetchingItsValueDoes) {
  const std::string expected = ToHex(ReadFixture(kSha1Signature));
  const ScopedHCRYPTHASH signed_first = HashOf(container_.get(), CALG_SHA1, kData);
  EXPECT_EQ(ToHex(Reversed(SignatureOf(signed_first.get(), AT_KEYEXCHANGE))), expected);
  // After signing, the hash takes no more data, yet it can be signed again with the same result,
  // as the next line checks.
  EXPECT_FAILS_WITH(CryptHashData(signed_first.get(), reinterpret_cast<const BYTE*>("x"), 1, 0),
                    NTE_BAD_HASH_STATE);
  EXPECT_EQ(ToHex(Reversed(SignatureOf(signed_first.get(), AT_KEYEXCHANGE))), expected);

  const ScopedHCRYPTHASH fetched_first = HashOf(container_.get(), CALG_SHA1, kData);
  // The 20 bytes of a SHA-1 value are fetched only for the side effect of finishing the hash,
  // which must not prevent signing it afterwards.
  BYTE value[20];
  DWORD size = sizeof value;
  ASSERT_TRUE(CryptGetHashParam(fetched_first.get(), HP_HASHVAL, value, &size, 0));
  EXPECT_EQ(ToHex(Reversed(SignatureOf(fetched_first.get(), AT_KEYEXCHANGE))), expected);
}

// The platform's providers still hash a description after the data, as UTF-16 without its
// terminator; an empty one is none.
TEST_F(HashSignatures, ADescriptionIsHashedAfterTheData) {
  const ScopedHCRYPTHASH described = HashOf(container_.get(), CALG_SHA1, kData);
  const Bytes signature = SignatureOf(described.get(), AT_KEYEXCHANGE, PLATFORM_TEXT("memo"));
  // The length is given because the text contains zero bytes, and a string_view built from the
  // bare literal would stop after "m". Each of the four letters takes two bytes, low byte first,
  // so 18 bytes are hashed in all: ten of kData and eight of the description.
  const std::string_view memo_as_utf16("m\0e\0m\0o\0", 8);
  EXPECT_EQ(signature,
            Sign(CALG_SHA1, AT_KEYEXCHANGE, std::string(kData) + std::string(memo_as_utf16)));
  EXPECT_TRUE(
      Verify(CALG_SHA1, kData, signature, kSignatureSize, signer_key_.get(), PLATFORM_TEXT("memo")))
      << std::hex << GetLastError();
  // Without the description the verifier hashes only the ten bytes of kData, so the same signature
  // no longer matches.
  EXPECT_FAILS_WITH(Verify(CALG_SHA1, kData, signature, kSignatureSize, signer_key_.get()),
                    NTE_BAD_SIGNATURE);

  const ScopedHCRYPTHASH empty = HashOf(container_.get(), CALG_SHA1, kData);
  EXPECT_EQ(ToHex(Reversed(SignatureOf(empty.get(), AT_KEYEXCHANGE, PLATFORM_TEXT("")))),
            ToHex(ReadFixture(kSha1Signature)));
}

TEST_F(HashSignatures, SigningIsRefused) {
  const ScopedHCRYPTHASH in_container = HashOf(container_.get(), CALG_SHA1, kData);
  const ScopedHCRYPTHASH in_verification_context = HashOf(verify_.get(), CALG_SHA1, kData);
  // Keeps the value of a handle whose hash is gone. This test creates no hash after it, so the
  // value is not handed out again to a live one.
  HCRYPTHASH destroyed = 0;
  ASSERT_TRUE(CryptCreateHash(container_.get(), CALG_SHA1, 0, 0, &destroyed));
  ASSERT_TRUE(CryptDestroyHash(destroyed));
  struct Case {
    const char* label;
    HCRYPTHASH hash;
    DWORD spec;
    DWORD flags;
    bool with_length;
    DWORD error;
  };
  // The NTE codes are signed HRESULT constants with the top bit set, and braces do not allow that
  // narrowing to DWORD, hence the casts. The ERROR codes are small positive constants and need
  // none.
  const Case cases[] = {
      {"no signature key in the container", in_container.get(), AT_SIGNATURE, 0, true,
       static_cast<DWORD>(NTE_NO_KEY)},
      {"key spec 3", in_container.get(), 3, 0, true, static_cast<DWORD>(NTE_NO_KEY)},
      {"key spec 0", in_container.get(), 0, 0, true, static_cast<DWORD>(NTE_NO_KEY)},
      {"verification context", in_verification_context.get(), AT_KEYEXCHANGE, 0, true,
       static_cast<DWORD>(NTE_NO_KEY)},
      {"unknown flag 0x10", in_container.get(), AT_KEYEXCHANGE, 0x10, true,
       static_cast<DWORD>(NTE_BAD_FLAGS)},
      {"unknown flag 0x80000000", in_container.get(), AT_KEYEXCHANGE, 0x80000000, true,
       static_cast<DWORD>(NTE_BAD_FLAGS)},
      {"no length", in_container.get(), AT_KEYEXCHANGE, 0, false, ERROR_INVALID_PARAMETER},
      {"hash 0", 0, AT_KEYEXCHANGE, 0, true, ERROR_INVALID_PARAMETER},
      {"destroyed hash", destroyed, AT_KEYEXCHANGE, 0, true, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A refusal must not depend on whether the caller asks for the size or the signature. `size`
    // starts at the correct 256, so any change to it, or to the fill pattern in the buffer, shows
    // that a refused call wrote to its outputs.
    for (const bool size_query : {true, false}) {
      Bytes buffer(kSignatureSize, 0xA5);
      DWORD size = kSignatureSize;
      EXPECT_FAILS_WITH(
          CryptSignHashW(c.hash, c.spec, nullptr, c.flags, size_query ? nullptr : buffer.data(),
                         c.with_length ? &size : nullptr),
          c.error);
      EXPECT_EQ(size, kSignatureSize);
      EXPECT_EQ(buffer, Bytes(kSignatureSize, 0xA5));
    }
  }
  // None of the refusals finished the hash.
  EXPECT_TRUE(CryptHashData(in_container.get(), reinterpret_cast<const BYTE*>("x"), 1, 0))
      << std::hex << GetLastError();
}

TEST_F(HashSignatures, VerifyingIsRefused) {
  const Bytes signature = Reversed(ReadFixture(kSha1Signature));
  const ScopedHCRYPTHASH hash = HashOf(verify_.get(), CALG_SHA1, kData);
  // release() takes the handle out of its owner, so the explicit destruction below is the only one
  // and the stale value can be used as a test case.
  const HCRYPTKEY destroyed = PublicKeyOf(kSignerCertificate).release();
  ASSERT_TRUE(CryptDestroyKey(destroyed));
  struct Case {
    const char* label;
    HCRYPTHASH hash;
    const BYTE* signature;
    HCRYPTKEY key;
    DWORD flags;
    DWORD error;
  };
  const Case cases[] = {
      {"no signature", hash.get(), nullptr, signer_key_.get(), 0, ERROR_INVALID_PARAMETER},
      {"key 0", hash.get(), signature.data(), 0, 0, ERROR_INVALID_PARAMETER},
      {"destroyed key", hash.get(), signature.data(), destroyed, 0, ERROR_INVALID_PARAMETER},
      {"hash 0", 0, signature.data(), signer_key_.get(), 0, ERROR_INVALID_PARAMETER},
      {"unknown flag 0x10", hash.get(), signature.data(), signer_key_.get(), 0x10,
       static_cast<DWORD>(NTE_BAD_FLAGS)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FAILS_WITH(
        CryptVerifySignatureW(c.hash, c.signature, kSignatureSize, c.key, nullptr, c.flags),
        c.error);
  }
  // The same hash, signature and key succeed once no argument is wrong, so the refusals came from
  // the altered arguments and left the hash usable.
  EXPECT_TRUE(CryptVerifySignatureW(hash.get(), signature.data(), kSignatureSize, signer_key_.get(),
                                    nullptr, 0))
      << std::hex << GetLastError();
}

}  // namespace
}  // namespace qlsign::test
