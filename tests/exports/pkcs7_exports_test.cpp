// PKCS #7 signed messages through the exports, with keys of the fixture PKI imported through the
// platform's calls. Messages that OpenSSL and Wine's crypt32 made (tests/fixtures/messages)
// verify with ours on either host.
#include <algorithm>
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

namespace qlsign::test {
namespace {

// Makes PKCS #7 messages with fixture keys in the personal store and feeds them, along with
// messages of other makers, to the verifying export. SigningStore puts the certificates and keys
// in place, so a test that signs must do that before it calls SignPkcs7. Signing tests read the
// result together with the sentinel-filled buffer, since a refusal must leave the buffer
// untouched. Verification tests run the same checks over each maker's message, with the fixture
// creating ours on demand. Messages that need no store are checked by plain tests at the end.
class Pkcs7Signing : public SigningStore {};

TEST_F(Pkcs7Signing, ASizeQueryGivesTheSmallestSizeThatTheCallAccepts) {
  PutWithKey(kAnna, AT_SIGNATURE);
  const Signing query = SignPkcs7(kAnna.serial, kMessageData, 0);
  ASSERT_GT(query.result, 1);
  EXPECT_TRUE(AllSentinel(query.buffer));
  // The answer to a query is one more than the message size. If the query gave 2001, messageSize
  // is 2000: offering 2000 bytes gives 2001 again and writes nothing, while offering 2001 is
  // accepted.
  const int32_t messageSize = query.result - 1;

  // The result never equals the size given: one that fits the message exactly is refused.
  const Signing exact = SignPkcs7(kAnna.serial, kMessageData, messageSize);
  EXPECT_EQ(exact.result, messageSize + 1);
  EXPECT_TRUE(AllSentinel(exact.buffer));

  const Signing accepted = SignPkcs7(kAnna.serial, kMessageData, messageSize + 1);
  ASSERT_GT(accepted.result, 0);
  // The message may be shorter than the queried size, so this is an upper bound. It also keeps a
  // success below the size offered, which is how a caller tells it from a refusal.
  EXPECT_LE(accepted.result, messageSize);
  // Bytes beyond the returned length must still hold the sentinel: the export writes no more than
  // it reports.
  EXPECT_TRUE(AllSentinel(accepted.buffer, static_cast<std::size_t>(accepted.result)));
  EXPECT_EQ(VerifyPkcs7(kMessageData, accepted.Output()), 1);
}

TEST_F(Pkcs7Signing, TheMessageCarriesTheDataAndTheSignersCertificateWithEitherKeySpec) {
  const struct {
    const Signer* signer;
    DWORD keySpec;
  } cases[] = {{&kAnna, AT_SIGNATURE}, {&kBernd, AT_KEYEXCHANGE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signer->certificate);
    PutWithKey(*c.signer, c.keySpec);
    const Signing signing = SignPkcs7(c.signer->serial, kMessageData);
    ASSERT_GT(signing.result, 0);
    const Bytes message = signing.Output();
    // A plain byte search is enough, because the content and the certificate stand in the message
    // in their own encoding.
    EXPECT_TRUE(Contains(message, kMessageData));
    EXPECT_TRUE(Contains(message, ReadFixture(c.signer->certificate)));
    EXPECT_EQ(VerifyPkcs7(kMessageData, message), 1);
    // No signing time or other attribute: the same data gives the same message.
    EXPECT_EQ(SignPkcs7(c.signer->serial, kMessageData).Output(), message);
  }
}

TEST_F(Pkcs7Signing, OnlyTheExactSerialTextOfACertificateWithAKeySigns) {
  PutWithKey(kAnna, AT_SIGNATURE);
  PutFiles({"pki/osmk-sign-otto.cer"});  // no key anywhere
  // In order: lowercase digits, the leading 00 missing, a 00 too many, no text, and the serial of
  // the certificate without a key. The 00 belongs to the text because DER puts it before a first
  // byte of 0x80 or more, here 8F.
  for (const char* serial : {"008f3a5c7e91b2d4f6", "8F3A5C7E91B2D4F6", "00008F3A5C7E91B2D4F6", "",
                             "7E5D3C1B0A99887766554433221100FFEEDDCCBB"}) {
    SCOPED_TRACE(std::string("'") + serial + "'");
    const Signing signing = SignPkcs7(serial, kMessageData);
    EXPECT_EQ(signing.result, 0);
    EXPECT_TRUE(AllSentinel(signing.buffer));
  }
  // The null serial goes to the export directly, since the helper takes a text. A result of 0
  // differs from the positive size that a buffer too small would give.
  Bytes buffer(64, kSentinel);
  EXPECT_EQ(CSP_SignPKCS7ForSerialNum(nullptr, kMessageData.data(), 10, buffer.data(), 64), 0);
  EXPECT_TRUE(AllSentinel(buffer));
}

TEST_F(Pkcs7Signing, OfTwoCertificatesWithOneSerialTheFirstInStoreOrderSigns) {
  PutWithKey(kFelix, AT_SIGNATURE);
  PutWithKey(kGreta, AT_SIGNATURE);
  const Bytes felix = ReadFixture(kFelix.certificate);
  const Bytes greta = ReadFixture(kGreta.certificate);
  // The order is read back from the store rather than taken from the order of the two calls above.
  const std::vector<Bytes> order = PersonalStoreInOrder();
  const auto first = std::find_if(order.begin(), order.end(),
                                  [&](const Bytes& der) { return der == felix || der == greta; });
  ASSERT_NE(first, order.end());

  const Signing signing = SignPkcs7("2A2A", kMessageData);
  ASSERT_GT(signing.result, 0);
  EXPECT_TRUE(Contains(signing.Output(), *first));
  // Finding the first certificate is not enough: the other one must be absent, or the message
  // could carry both.
  EXPECT_FALSE(Contains(signing.Output(), *first == felix ? greta : felix));
}

TEST_F(Pkcs7Signing, ANegativeSizeFailsBeforeAnythingIsRead) {
  PutWithKey(kAnna, AT_SIGNATURE);
  const Wide serial = W(kAnna.serial);
  Bytes buffer(64, kSentinel);
  EXPECT_EQ(CSP_SignPKCS7ForSerialNum(serial.c_str(), kMessageData.data(), -1, buffer.data(), 64),
            0);
  // A negative buffer size is an error with result 0, not a small buffer answered with the size
  // needed.
  EXPECT_EQ(CSP_SignPKCS7ForSerialNum(serial.c_str(), kMessageData.data(), 10, buffer.data(), -1),
            0);
  EXPECT_TRUE(AllSentinel(buffer));
}

// Without a buffer nothing can be written, so no size the caller claims makes it a success.
TEST_F(Pkcs7Signing, NoBufferIsNoSuccess) {
  PutWithKey(kAnna, AT_SIGNATURE);
  const Wide serial = W(kAnna.serial);
  // 1 << 20 is 1048576 bytes, far more than this message needs, so a check of the size alone would
  // let the call through.
  EXPECT_EQ(CSP_SignPKCS7ForSerialNum(serial.c_str(), kMessageData.data(), 10, nullptr, 1 << 20),
            0);
}

TEST_F(Pkcs7Signing, AMessageOfEmptyContentNeverVerifies) {
  PutWithKey(kAnna, AT_SIGNATURE);
  // Signing empty content succeeds; only verifying it is refused. The two fixtures below show that
  // this does not depend on who made the message.
  const Signing signing = SignPkcs7(kAnna.serial, {});
  ASSERT_GT(signing.result, 0);
  EXPECT_EQ(VerifyPkcs7({}, signing.Output()), 0);
  EXPECT_EQ(VerifyPkcs7({}, ReadFixture("messages/anna-sha1-empty-content.p7s")), 0);
  EXPECT_EQ(VerifyPkcs7({}, ReadFixture("messages/anna-wine-empty.p7s")), 0);
}

constexpr char kForgeUnderWine[] =
    "Wine refuses node-forge's message (NTE_BAD_SIGNATURE), which OpenSSL verifies: its signed "
    "attributes are not in DER order, and Wine seems to hash them sorted";

// Messages that carry "1234567890": ours, and the committed ones of other makers.
struct MessageSource {
  const char* label;
  const char* fixture;                 // null: made by the export with anna's key
  const char* wine_refusal = nullptr;  // why Wine does not verify it, if it does not
};

class Pkcs7Verification : public SigningStore, public ::testing::WithParamInterface<MessageSource> {
 protected:
  Bytes Message() {
    if (GetParam().fixture != nullptr) return ReadFixture(GetParam().fixture);
    PutWithKey(kAnna, AT_SIGNATURE);
    const Signing signing = SignPkcs7(kAnna.serial, kMessageData);
    // An ASSERT cannot be used in a function that returns a value, so the tests check the returned
    // message themselves before they use it.
    EXPECT_GT(signing.result, 0);
    return signing.Output();
  }
};

TEST_P(Pkcs7Verification, OnlyContentEqualToTheExpectedBytesVerifies) {
  if (GetParam().wine_refusal != nullptr && RunningUnderWine()) {
    GTEST_SKIP() << GetParam().wine_refusal;
  }
  const Bytes message = Message();
  ASSERT_FALSE(message.empty());
  struct Case {
    std::string expected;
    int32_t result;
  };
  const Case cases[] = {
      {"1234567890", 1}, {"1234", 0},  // a beginning of the content is another document
      {"", 0},           {"12345678901", 0}, {"1234567891", 0}, {"0234567890", 0},
  };
  const Bytes before = message;
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.expected + "'");
    EXPECT_EQ(VerifyPkcs7(AsBytes(c.expected), message), c.result);
  }
  EXPECT_EQ(message, before);
  // The expected bytes are read only up to their length.
  EXPECT_EQ(CSP_CSPVerifySignPKCS7(kMessageData.data(), 10, message.data(),
                                   static_cast<int32_t>(message.size())),
            1);
}

TEST_P(Pkcs7Verification, AFlippedByteOfTheContentOrTheSignatureValueFails) {
  const Bytes message = Message();
  // Keeps the unsigned subtraction below from wrapping round when a position is counted back from
  // the end.
  ASSERT_GT(message.size(), kSignatureBytes);
  const auto content =
      std::search(message.begin(), message.end(), kMessageData.begin(), kMessageData.end());
  ASSERT_NE(content, message.end());
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < kMessageData.size(); ++i) {
    positions.push_back(static_cast<std::size_t>(content - message.begin()) + i);
  }
  // The signature value ends the message: no unauthenticated attributes follow it.
  for (const std::size_t back : {kSignatureBytes, kSignatureBytes / 2, std::size_t{1}}) {
    // The first, a middle and the last byte of the signature value. With a signature of 128 bytes
    // in a message of 1000, these are positions 872, 936 and 999.
    positions.push_back(message.size() - back);
  }
  for (const std::size_t at : positions) {
    SCOPED_TRACE(at);
    // A fresh copy each time, so exactly one bit differs from the valid message. A flip in the
    // content also makes it unequal to the expected bytes; a flip in the signature value leaves
    // the content equal, so only the signature check can refuse it.
    Bytes flipped = message;
    flipped[at] ^= 0x01;
    EXPECT_EQ(VerifyPkcs7(kMessageData, flipped), 0);
  }
}

TEST_P(Pkcs7Verification, ACutOrEmptyMessageFails) {
  const Bytes message = Message();
  ASSERT_FALSE(message.empty());
  // With one byte missing, the outer DER length reaches past the end of the data.
  EXPECT_EQ(VerifyPkcs7(kMessageData, Bytes(message.begin(), message.end() - 1)), 0);
  EXPECT_EQ(VerifyPkcs7(kMessageData, Bytes(message.begin(), message.begin() + 100)), 0);
  EXPECT_EQ(VerifyPkcs7(kMessageData, {}), 0);
  // The bare content is no message: its first byte, '1' or 0x31, is not the 0x30 that opens a DER
  // sequence.
  EXPECT_EQ(VerifyPkcs7(kMessageData, kMessageData), 0);
  // Negative lengths need the export itself, because the helper takes containers, whose sizes
  // cannot be negative.
  EXPECT_EQ(CSP_CSPVerifySignPKCS7(kMessageData.data(), -1, message.data(),
                                   static_cast<int32_t>(message.size())),
            0);
  EXPECT_EQ(CSP_CSPVerifySignPKCS7(kMessageData.data(), 10, message.data(), -1), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Makers, Pkcs7Verification,
    ::testing::Values(MessageSource{"ours", nullptr},
                      // With these the store is empty: the message's own certificate counts.
                      MessageSource{"openssl", "messages/anna-sha1-noattr.p7s"},
                      MessageSource{"openssl_with_attributes", "messages/anna-sha1-attributes.p7s"},
                      MessageSource{"wine_crypt32", "messages/anna-wine.p7s"},
                      // Other programs' defaults: SHA-2, signed attributes, BER.
                      MessageSource{"openssl_sha256", "peers/openssl-sha256-attributes.p7s"},
                      MessageSource{"gnutls_certtool", "peers/certtool-sha256.p7s"},
                      MessageSource{"node_forge", "peers/forge-sha256-attributes.p7s",
                                    kForgeUnderWine}),
    [](const ::testing::TestParamInfo<MessageSource>& info) { return info.param.label; });

TEST(Pkcs7OtherMessages, AMessageVerifiesOnlyWithItsContentAndTheFirstSignersCertificateInside) {
  const struct {
    const char* fixture;
    int32_t result;
  } cases[] = {
      {"messages/anna-md5-noattr.p7s", 1},  // the signer's digest, whichever it is
      {"peers/nss-sha1.p7s", 1},            // BER, as NSS writes it
      {"peers/nss-sha256-attributes.p7s", 1},
      {"messages/anna-sha1-detached.p7s", 0},  // no content inside
      {"messages/anna-wine-detached.p7s", 0},
      {"messages/anna-sha1-nocerts.p7s", 0},  // no certificate to verify with
      {"messages/data-only.p7", 0},           // no signed data at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    EXPECT_EQ(VerifyPkcs7(kMessageData, ReadFixture(c.fixture)), c.result);
  }
}

TEST(Pkcs7OtherMessages, OfTwoSignersTheFirstVerifies) {
  QLSIGN_SKIP_UNDER_WINE("Wine fails every message with two signers (ERROR_INVALID_PARAMETER)");
  // The result is 1 as for a single signer; it does not count the signers.
  EXPECT_EQ(VerifyPkcs7(kMessageData, ReadFixture("messages/anna-bernd-sha1-noattr.p7s")), 1);
}

}  // namespace
}  // namespace qlsign::test
