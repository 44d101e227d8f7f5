// Bare signatures through the exports, with keys of the fixture PKI imported through the
// platform's calls. RSASSA-PKCS1-v1_5 is deterministic, so the committed signature that `openssl
// dgst -sha1 -sign` made is the exact expected value of ours, and verifies with ours, on either
// host.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QLSignCsp.h"
#include "common/personal_store.h"
#include "common/throw_away_platform_folder.h"
#include "common/wine_detection.h"
#include "exports/signature_calls.h"
#include "exports/signing_store.h"
#include "platform/platform.h"

// These tests sign and verify bare signatures through the exports and check the result code
// together with the bytes a call wrote or left alone. SignBare hands back the result and the whole
// sentinel-filled buffer, so a refusal has to show both 0 and an unchanged buffer. VerifyBare
// reverses the signature in place, so a test that still needs the original order keeps a copy.
// Tests that need a signature of ours to succeed are skipped under Wine, while the verification
// and refusal tests run there as well.
#define SKIP_BARE_SIGNING_UNDER_WINE() \
  QLSIGN_SKIP_UNDER_WINE("Wine finds no key for a context without key provider info")

namespace qlsign::test {
namespace {

// Flags of 0 open an existing container and do not create a missing one, so asking does not change
// the answer.
bool DefaultContainerExists() {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, 0)) return false;
  CryptReleaseContext(provider, 0);
  return true;
}

// CRYPT_DELETEKEYSET hands back no handle to release. The result is ignored because a container
// that is already missing serves the caller just as well.
void DeleteDefaultContainer() {
  HCRYPTPROV ignored = 0;
  CryptAcquireContextW(&ignored, nullptr, nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
}

class BareSignatures : public SigningStore {};

TEST_F(BareSignatures, OursEqualOpenSslsAndVerifyOnceInTheCallersBuffer) {
  SKIP_BARE_SIGNING_UNDER_WINE();
  PutWithKey(kAnna, AT_SIGNATURE);
  const Signing signing = SignBare(kAnna.serial, kMessageData);
  ASSERT_EQ(signing.result, static_cast<int32_t>(kSignatureBytes));
  // A positive result is also the signature's length; the ASSERT above stops the test before a
  // refusal's 0 could be used as one.
  Bytes signature(signing.buffer.begin(), signing.buffer.begin() + signing.result);
  EXPECT_TRUE(AllSentinel(signing.buffer, kSignatureBytes));
  EXPECT_EQ(signature, ReadFixture("pki/brixholt-sign-anna.sha1.sig"));

  const Bytes certificate = ReadFixture(kAnna.certificate);
  EXPECT_EQ(VerifyBare(certificate, kMessageData, signature), 1);
  // The call left the buffer in the provider's order, so the same buffer fails a second time.
  EXPECT_EQ(VerifyBare(certificate, kMessageData, signature), 0);
}

TEST_F(BareSignatures, TheSignatureNeedsItsWholeLengthOrNoBufferAtAll) {
  SKIP_BARE_SIGNING_UNDER_WINE();
  PutWithKey(kBernd, AT_KEYEXCHANGE);
  const Wide serial = W(kBernd.serial);
  EXPECT_EQ(CSP_BareSignData(serial.c_str(), kMessageData.data(), 10, nullptr, 0),
            static_cast<int32_t>(kSignatureBytes));
  // Size 0 is refused here, while the null buffer above was also passed with 0 and got the length:
  // a missing buffer asks a question, a buffer that is too small is an error.
  for (const int32_t size : {255, 1, 0}) {
    SCOPED_TRACE(size);
    const Signing signing = SignBare(kBernd.serial, kMessageData, size);
    EXPECT_EQ(signing.result, 0);
    EXPECT_TRUE(AllSentinel(signing.buffer));
  }
  // A larger buffer is accepted, and the result is still the length used, so the signature is cut
  // from the front before it is verified.
  const Signing roomy = SignBare(kBernd.serial, kMessageData, 4096);
  ASSERT_EQ(roomy.result, static_cast<int32_t>(kSignatureBytes));
  Bytes signature(roomy.buffer.begin(), roomy.buffer.begin() + roomy.result);
  EXPECT_EQ(VerifyBare(ReadFixture(kBernd.certificate), kMessageData, signature), 1);
}

TEST_F(BareSignatures, OnlyTheExactSerialTextOfACertificateWithAKeySigns) {
  PutWithKey(kAnna, AT_SIGNATURE);
  PutFiles({"pki/osmk-sign-otto.cer"});  // no key anywhere
  // Lower-case text, text without the leading 00 and empty text are among the serials that must
  // find nothing.
  for (const char* serial :
       {"008f3a5c7e91b2d4f6", "8F3A5C7E91B2D4F6", "", "7E5D3C1B0A99887766554433221100FFEEDDCCBB"}) {
    SCOPED_TRACE(std::string("'") + serial + "'");
    const Signing signing = SignBare(serial, kMessageData);
    EXPECT_EQ(signing.result, 0);
    EXPECT_TRUE(AllSentinel(signing.buffer));
  }
  // These calls go past SignBare to pass a null serial and negative sizes. They share one buffer,
  // so the single check at the end covers all three.
  Bytes buffer(kSignatureBytes, kSentinel);
  EXPECT_EQ(CSP_BareSignData(nullptr, kMessageData.data(), 10, buffer.data(), 256), 0);
  const Wide serial = W(kAnna.serial);
  EXPECT_EQ(CSP_BareSignData(serial.c_str(), kMessageData.data(), -1, buffer.data(), 256), 0);
  EXPECT_EQ(CSP_BareSignData(serial.c_str(), kMessageData.data(), 10, buffer.data(), -1), 0);
  EXPECT_TRUE(AllSentinel(buffer));
}

TEST_F(BareSignatures, OpenSslsSignatureVerifiesOnlyWithItsKeyAndData) {
  const Bytes openssl = ReadFixture("pki/brixholt-sign-anna.sha1.sig");
  ASSERT_EQ(openssl.size(), kSignatureBytes);
  const Bytes anna = ReadFixture(kAnna.certificate);
  Bytes flipped = openssl;
  // One changed bit leaves the length and the byte order as they were, so nothing but the
  // signature check itself can refuse it.
  flipped[kSignatureBytes / 2] ^= 0x01;
  struct Case {
    const char* label;
    Bytes certificate;
    Bytes data;
    Bytes signature;
    int32_t result;
  };
  // Each row after the first changes one argument. The "no certificate" row passes the message
  // bytes where a DER certificate belongs.
  const Case cases[] = {
      {"as made", anna, kMessageData, openssl, 1},
      {"another key", ReadFixture("pki/brixholt-xchg-anna.cer"), kMessageData, openssl, 0},
      {"other data", anna, AsBytes("1234567891"), openssl, 0},
      {"flipped byte", anna, kMessageData, flipped, 0},
      {"least significant byte first", anna, kMessageData, Reversed(openssl), 0},
      {"one byte short", anna, kMessageData, Bytes(openssl.begin() + 1, openssl.end()), 0},
      {"no certificate", kMessageData, kMessageData, openssl, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The call changes its argument, so c.signature stays as the reference for the reversal check.
    Bytes signature = c.signature;
    EXPECT_EQ(VerifyBare(c.certificate, c.data, signature), c.result);
    // Reversed in place whatever the result.
    EXPECT_EQ(signature, Reversed(c.signature));
  }
}

TEST_F(BareSignatures, WithoutTheUsersDefaultKeyContainerAVerificationContextVerifies) {
  // Deleting first sets up the condition whatever ran before, and the last check shows that
  // verifying did not create the container.
  DeleteDefaultContainer();
  ASSERT_FALSE(DefaultContainerExists());
  Bytes signature = ReadFixture("pki/brixholt-sign-anna.sha1.sig");
  EXPECT_EQ(VerifyBare(ReadFixture(kAnna.certificate), kMessageData, signature), 1);
  EXPECT_FALSE(DefaultContainerExists());
}

TEST_F(BareSignatures, ANullSignatureOrANegativeSizeFailsBeforeAnythingIsReversed) {
  const Bytes anna = ReadFixture(kAnna.certificate);
  const Bytes openssl = ReadFixture("pki/brixholt-sign-anna.sha1.sig");
  EXPECT_EQ(CSP_VerifyBareSignData(anna.data(), static_cast<int32_t>(anna.size()),
                                   kMessageData.data(), 10, nullptr, 256),
            0);
  const struct {
    int32_t certificateLen, dataLen, signatureLen;
  } cases[] = {{-1, 10, 256},
               {static_cast<int32_t>(anna.size()), -1, 256},
               {static_cast<int32_t>(anna.size()), 10, -1}};
  for (const auto& c : cases) {
    // A fresh copy for each row. These refusals must leave the bytes in order, unlike a failed
    // verification, which leaves them reversed.
    Bytes signature = openssl;
    EXPECT_EQ(CSP_VerifyBareSignData(anna.data(), c.certificateLen, kMessageData.data(), c.dataLen,
                                     signature.data(), c.signatureLen),
              0);
    EXPECT_EQ(signature, openssl);
  }
}

}  // namespace
}  // namespace qlsign::test
