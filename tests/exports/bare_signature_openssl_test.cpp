// Bare signatures through the exports against `openssl dgst -sha1`, both ways: ours verify with it
// and equal its own signatures byte for byte; its signatures verify with ours.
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

// Both tests run the same varied inputs through our exports and the openssl command, which
// exchange data as files in the fixture's folder. One signs with ours, lets openssl verify the
// result and then compares it with openssl's own signature. The other lets openssl sign and
// verifies with ours, once with the right certificate and once with another.
const std::string kPki = QLSIGN_FIXTURES_DIR "/pki/";

class BareAgainstOpenSsl : public SigningStore {
 protected:
  OpenSslFolder folder_;
};

TEST_F(BareAgainstOpenSsl, OurSignaturesAreOpenSslsAndVerifyWithDgst) {
  PutWithKey(kAnna, AT_SIGNATURE);
  // dgst -verify wants a public key file, so it is derived from the private key once, before the
  // loop.
  ASSERT_TRUE(folder_.Run("pkey -in " + kPki + "brixholt-sign-anna.key -pubout -out " +
                          (folder_ / "anna.pub")))
      << folder_.Output();
  for (const Bytes& data : VariedInputs()) {
    SCOPED_TRACE(data.size());
    const std::string input = folder_.Write("data", data);
    const Signing signing = SignBare(kAnna.serial, data);
    ASSERT_EQ(signing.result, static_cast<int32_t>(kSignatureBytes));
    const std::string signature = folder_.Write("ours.sig", signing.Output());
    EXPECT_TRUE(folder_.Run("dgst -sha1 -verify " + (folder_ / "anna.pub") + " -signature " +
                            signature + " " + input))
        << folder_.Output();
    // openssl.sig is written anew in each round; the ASSERT keeps a failed command from leaving
    // the previous round's signature to be compared.
    ASSERT_TRUE(folder_.Run("dgst -sha1 -sign " + kPki + "brixholt-sign-anna.key -out " +
                            (folder_ / "openssl.sig") + " " + input))
        << folder_.Output();
    EXPECT_EQ(signing.Output(), folder_.Read("openssl.sig"));
  }
}

TEST_F(BareAgainstOpenSsl, OpenSslsSignaturesVerifyWithOurs) {
  const Bytes bernd = ReadFixture(kBernd.certificate);
  const Bytes anna = ReadFixture(kAnna.certificate);
  for (const Bytes& data : VariedInputs()) {
    SCOPED_TRACE(data.size());
    const std::string input = folder_.Write("data", data);
    ASSERT_TRUE(folder_.Run("dgst -sha1 -sign " + kPki + "brixholt-both-bernd.key -out " +
                            (folder_ / "openssl.sig") + " " + input))
        << folder_.Output();
    Bytes signature = folder_.Read("openssl.sig");
    EXPECT_EQ(VerifyBare(bernd, data, signature), 1);
    // Read again because the first verification reversed the buffer; otherwise the wrong byte
    // order and not the wrong key would cause the failure.
    signature = folder_.Read("openssl.sig");
    EXPECT_EQ(VerifyBare(anna, data, signature), 0);
  }
}

}  // namespace
}  // namespace qlsign::test
