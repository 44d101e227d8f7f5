// PKCS #7 signed messages through the exports against the openssl command line, both ways: ours
// verify with `openssl smime` and `openssl cms`, carry the data and hold what they should;
// OpenSSL's verify with ours.
#include <string>

#include <gtest/gtest.h>

#include "QLSignCsp.h"
#include "common/personal_store.h"
#include "common/throw_away_platform_folder.h"
#include "exports/openssl_command.h"
#include "exports/signature_calls.h"
#include "exports/signing_store.h"

namespace qlsign::test {
namespace {

// QLSIGN_FIXTURES_DIR is a string literal from the build, joined here to the folder that holds the
// signers' .cer, .pem and .key files.
const std::string kPki = QLSIGN_FIXTURES_DIR "/pki/";

// The fixture name of a signer's files: pki/NAME.cer.
std::string NameOf(const Signer& signer) {
  // Cuts the 4 characters of "pki/" in front and the 4 of ".cer" behind, 8 together:
  // "pki/brixholt-sign-anna.cer" has 26 characters, so the 18 of "brixholt-sign-anna" remain. A
  // path in another folder or with a longer extension would be cut in the wrong place.
  const std::string certificate = signer.certificate;
  return certificate.substr(4, certificate.size() - 8);
}

Bytes SignedMessage(const Signer& signer, const Bytes& data) {
  // The output must hold the data as well as the certificate and signature, so the buffer grows
  // with the input: 102400 bytes of data get 110592. The default of 8192 could not hold that
  // largest input.
  const Signing signing = SignPkcs7(signer.serial, data, static_cast<int32_t>(data.size()) + 8192);
  // EXPECT, because ASSERT cannot be used in a function that returns a value. After a negative
  // result Output() yields an empty message, and the openssl step that follows reports the failure
  // too.
  EXPECT_GT(signing.result, 0);
  return signing.Output();
}

class Pkcs7AgainstOpenSsl : public SigningStore {
 protected:
  // Holds the files and the output of the openssl runs. Each test gets a new fixture object and
  // with it a folder object of its own.
  OpenSslFolder folder_;
};

TEST_F(Pkcs7AgainstOpenSsl, OurMessagesVerifyWithSmimeAndCmsAndCarryTheData) {
  PutWithKey(kAnna, AT_SIGNATURE);
  for (const Bytes& data : VariedInputs()) {
    SCOPED_TRACE(data.size());
    const std::string message = folder_.Write("ours.p7s", SignedMessage(kAnna, data));
    for (const char* command : {"smime", "cms"}) {
      SCOPED_TRACE(command);
      // -noverify leaves out the check of the signer's certificate chain, while the signature over
      // the data is still checked. -binary keeps line ends untranslated, which matters because the
      // inputs are random bytes.
      ASSERT_TRUE(folder_.Run(std::string(command) + " -verify -inform DER -noverify -binary -in " +
                              message + " -out " + (folder_ / "content")))
          << folder_.Output();
      EXPECT_EQ(folder_.Read("content"), data);
    }
  }
}

TEST_F(Pkcs7AgainstOpenSsl, OurMessagesHoldOneSha1SignerAndItsCertificateAndNothingElse) {
  PutWithKey(kAnna, AT_SIGNATURE);
  const std::string message = folder_.Write("ours.p7s", SignedMessage(kAnna, kMessageData));
  ASSERT_TRUE(folder_.Run("cms -cmsout -print -noout -inform DER -in " + message))
      << folder_.Output();
  const std::string printed = folder_.Output();
  const auto count = [&](const std::string& part) {
    std::size_t found = 0;
    // Steps on by one character after each hit, so overlapping hits would count as well. The
    // search ends when find returns npos.
    for (std::size_t at = printed.find(part); at != std::string::npos;
         at = printed.find(part, at + 1)) {
      ++found;
    }
    return found;
  };
  EXPECT_EQ(count("d.certificate:"), 1u) << printed;
  EXPECT_EQ(count("d.issuerAndSerialNumber:"), 1u);
  EXPECT_EQ(count("subject: C=DE, O=Brixholt Trust, CN=Anna Schmidt"), 1u);
  EXPECT_EQ(count("algorithm: sha1 (1.3.14.3.2.26)"), 2u);  // the message's and the signer's
  EXPECT_EQ(count("crls:\n      <ABSENT>"), 1u);
  // The leading space matters: "unsignedAttrs:" contains "signedAttrs:", so without it this text
  // would be found twice. The line break and the indentation tie <ABSENT> to this very field.
  EXPECT_EQ(count(" signedAttrs:\n          <ABSENT>"), 1u);
  EXPECT_EQ(count(" unsignedAttrs:\n          <ABSENT>"), 1u);
}

TEST_F(Pkcs7AgainstOpenSsl, OpenSslsMessagesVerifyWithOurs) {
  // Five bytes long, a size that VariedInputs does not produce, so it differs from every input.
  const Bytes other = AsBytes("other");
  for (const Signer* signer : {&kAnna, &kBernd}) {  // neither is in the store
    // With -noattr the signature is made over the content itself; without it openssl adds signed
    // attributes, and the signature covers those, with the content's digest among them. Both forms
    // have to verify.
    for (const char* attributes : {"-noattr", ""}) {
      for (const Bytes& data : VariedInputs()) {
        SCOPED_TRACE(NameOf(*signer) + " " + attributes + " " + std::to_string(data.size()));
        const std::string input = folder_.Write("data", data);
        // -nodetach puts the data inside the message, and -binary keeps openssl from turning its
        // line ends into CR LF, which would make the content differ from `data`.
        ASSERT_TRUE(folder_.Run("smime -sign -md sha1 -nodetach -binary " +
                                std::string(attributes) + " -signer " + kPki + NameOf(*signer) +
                                ".pem -inkey " + kPki + NameOf(*signer) + ".key -in " + input +
                                " -outform DER -out " + (folder_ / "openssl.p7s")))
            << folder_.Output();
        const Bytes message = folder_.Read("openssl.p7s");
        EXPECT_EQ(VerifyPkcs7(data, message), 1);
        // The message itself is intact here, so the 0 comes from comparing its content with the
        // expected data.
        EXPECT_EQ(VerifyPkcs7(other, message), 0);
      }
    }
  }
}

}  // namespace
}  // namespace qlsign::test
