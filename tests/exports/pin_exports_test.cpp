// The signature PIN through the export. The verdict is the provider's: on POSIX a token provider
// made for the test judges the PIN; the software provider refuses the parameter, as the
// platform's software providers do. Certificates reach their containers through their key
// provider info, set with the platform's calls.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QLSignCsp.h"
#include "common/personal_store.h"
#include "common/throw_away_platform_folder.h"
#include "common/wine_detection.h"
#include "exports/signature_calls.h"
#include "exports/signing_store.h"
#include "platform/owners.h"
#include "platform/platform.h"

#ifndef _WIN32
#include <cryptoapi/administration.h>

#include "exports/child_process.h"
#endif

// A provider that accepts a signature PIN: the POSIX platform's token providers. Wine's
// providers refuse PP_SIGNATURE_PIN (failing with last error 0), and Windows' own need a card.
#ifdef _WIN32
#define SKIP_WITHOUT_TOKEN_PROVIDERS()                                                      \
  do {                                                                                      \
    QLSIGN_SKIP_UNDER_WINE("Wine's provider refuses PP_SIGNATURE_PIN");                     \
    GTEST_SKIP() << "needs a token provider that accepts a signature PIN, which this test " \
                    "makes only on POSIX";                                                  \
  } while (false)
#else
#define SKIP_WITHOUT_TOKEN_PROVIDERS() \
  do {                                 \
  } while (false)
#endif

namespace qlsign::test {
namespace {

using WideName = std::basic_string<WCHAR>;

constexpr char kPin[] = "2468";

// A key container and its provider, as a certificate's key provider info names them.
struct KeyLocation {
  WideName container;
  WideName provider;
  DWORD providerType = PROV_RSA_FULL;
};

CRYPT_KEY_PROV_INFO RecordOf(KeyLocation& location, DWORD flags = 0) {
  CRYPT_KEY_PROV_INFO info{};
  info.pwszContainerName = location.container.data();
  info.pwszProvName = location.provider.data();
  info.dwProvType = location.providerType;
  info.dwFlags = flags;
  info.dwKeySpec = AT_SIGNATURE;
  return info;
}

WideName WideAscii(const std::string& ascii) {
  return WideName(ascii.begin(), ascii.end());
}

int32_t VerifyPin(const std::string& serial, const Wide& pin) {
  const Wide wideSerial = W(serial);
  return CSP_VerifyCertPin(wideSerial.c_str(), pin.c_str());
}

#ifndef _WIN32
// The one place a token provider is made: a new one per call, with user PIN `pin` (bytes) and an
// admin PIN that no test needs.
WideName AddToken(const std::string& pin) {
  static int made = 0;
  const WideName name = WideAscii("PIN Test Token " + std::to_string(++made));
  EXPECT_TRUE(QLSignAddTokenProvider(name.c_str(), PROV_RSA_FULL, pin.c_str(), "admin-pin"))
      << "error " << std::hex << GetLastError();
  return name;
}

// A new container of the token, which names it itself. It needs no key: the PIN is the token's.
KeyLocation NewTokenContainer(const WideName& token) {
  HCRYPTPROV provider = 0;
  EXPECT_TRUE(
      CryptAcquireContextW(&provider, nullptr, token.c_str(), PROV_RSA_FULL, CRYPT_NEWKEYSET))
      << "error " << std::hex << GetLastError();
  const platform::ScopedHCRYPTPROV owner(provider);
  char name[256] = {};
  DWORD size = sizeof name;
  EXPECT_TRUE(CryptGetProvParam(provider, PP_CONTAINER, reinterpret_cast<BYTE*>(name), &size, 0));
  return {WideAscii(name), token};
}
#endif

// A token with user PIN `pin` and a container on it; nothing where no token can be made.
std::optional<KeyLocation> TokenContainerWithPin(const std::string& pin) {
#ifdef _WIN32
  static_cast<void>(pin);
  return std::nullopt;
#else
  return NewTokenContainer(AddToken(pin));
#endif
}

KeyLocation MissingContainerOf(const KeyLocation& location) {
  return {WideAscii("qlsign-pin-no-such-container"), location.provider, location.providerType};
}

class SignaturePins : public SigningStore {
 protected:
  // `certificate` in "MY" with a record that names `location`.
  void PutAt(const char* certificate, KeyLocation location, DWORD flags = 0) {
    PutWithKeyProviderInfo(certificate, RecordOf(location, flags));
  }
};

TEST_F(SignaturePins, NoSerialOrOneThatNoCertificateCarriesExactlyGivesZero) {
  PutWithKey(kAnna, AT_SIGNATURE);
  const Wide pin = W(kPin);
  EXPECT_EQ(CSP_VerifyCertPin(nullptr, pin.c_str()), 0);
  EXPECT_EQ(CSP_VerifyCertPin(nullptr, nullptr), 0);
  for (const char* serial : {"008f3a5c7e91b2d4f6", "8F3A5C7E91B2D4F6", "008F3A5C7E91B2D4F600", "",
                             "7E5D3C1B0A99887766554433221100FFEEDDCCBB"}) {
    SCOPED_TRACE(std::string("'") + serial + "'");
    EXPECT_EQ(VerifyPin(serial, pin), 0);
  }
}

TEST_F(SignaturePins, ACertificateWhoseContainerCannotBeOpenedOrTakesNoPinGivesZero) {
  PutFiles({"pki/osmk-sign-otto.cer"});  // no key provider info
  // The software provider's own container, holding the key: it has no PIN to set.
  PutWithKey(kAnna, AT_SIGNATURE);
  KeyLocation missingContainer{WideAscii("qlsign-pin-no-such-container"), MS_ENHANCED_PROV_W};
  PutAt(kBernd.certificate, missingContainer);
  KeyLocation unknownProvider{WideAscii("qlsign-pin-container"), WideAscii("No Such Provider")};
  PutAt("pki/osmk-sign-juergen.cer", unknownProvider);
  const struct {
    const char* label;
    const char* serial;
  } cases[] = {
      {"no key provider info", "7E5D3C1B0A99887766554433221100FFEEDDCCBB"},
      {"the software provider's container", kAnna.serial},
      {"a container its provider does not have", kBernd.serial},
      {"a provider the platform does not have", "2102"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const Wide& pin : {W(kPin), W("")}) EXPECT_EQ(VerifyPin(c.serial, pin), 0);
    EXPECT_EQ(CSP_VerifyCertPin(W(c.serial).c_str(), nullptr), 0);
  }
}

TEST_F(SignaturePins, TheTokenJudgesThePinOfTheCertificateNamedExactly) {
  SKIP_WITHOUT_TOKEN_PROVIDERS();
  const std::optional<KeyLocation> token = TokenContainerWithPin(kPin);
  ASSERT_TRUE(token);
  PutAt(kAnna.certificate, *token);
  const struct {
    const char* label;
    const char* serial;
    std::optional<Wide> pin;
    int32_t result;
  } cases[] = {
      {"right PIN", kAnna.serial, W(kPin), 1},
      {"right PIN, serial text in lowercase", "008f3a5c7e91b2d4f6", W(kPin), 0},
      {"wrong PIN", kAnna.serial, W("1357"), 0},
      {"right PIN with a space", kAnna.serial, W("2468 "), 0},
      {"empty PIN: the terminator alone", kAnna.serial, W(""), 0},
      {"null PIN", kAnna.serial, std::nullopt, 0},
      {"right PIN again", kAnna.serial, W(kPin), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Wide serial = W(c.serial);
    EXPECT_EQ(CSP_VerifyCertPin(serial.c_str(), c.pin ? c.pin->c_str() : nullptr), c.result);
  }
}

TEST_F(SignaturePins, ACharacterTheCodePageLacksReachesTheProviderAsItsDefaultCharacter) {
  SKIP_WITHOUT_TOKEN_PROVIDERS();
  // POSIX's ANSI code page is UTF-8, where a lone surrogate has no form: it becomes U+FFFD.
  const Wide loneSurrogate = {u'1', u'2', 0xD800, u'3', u'4'};
  const struct {
    const char* label;
    std::string tokenPin;
    int32_t result;
  } cases[] = {
      {"the default character in its place",
       "12\xEF\xBF\xBD"
       "34",
       1},
      {"the character left out", "1234", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<KeyLocation> token = TokenContainerWithPin(c.tokenPin);
    ASSERT_TRUE(token);
    PutAt(kAnna.certificate, *token);
    EXPECT_EQ(VerifyPin(kAnna.serial, loneSurrogate), c.result);
  }
}

TEST_F(SignaturePins, OnlyTheFirstCertificateWithTheSerialTextInStoreOrderIsUsed) {
  SKIP_WITHOUT_TOKEN_PROVIDERS();
  // Felix's and Greta's certificates both have the serial text 2A2A.
  const std::optional<KeyLocation> token = TokenContainerWithPin(kPin);
  ASSERT_TRUE(token);
  PutFiles({kFelix.certificate, kGreta.certificate});
  const std::vector<Bytes> order = PersonalStoreInOrder();
  ASSERT_EQ(order.size(), 2u);
  const bool felixFirst = order.front() == ReadFixture(kFelix.certificate);
  const char* first = felixFirst ? kFelix.certificate : kGreta.certificate;
  const char* second = felixFirst ? kGreta.certificate : kFelix.certificate;
  const struct {
    const char* label;
    KeyLocation firstAt, secondAt;
    int32_t result;
  } cases[] = {
      {"the first names a missing container", MissingContainerOf(*token), *token, 0},
      {"the second names a missing container", *token, MissingContainerOf(*token), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Replacing a certificate keeps its place in the store.
    PutAt(first, c.firstAt);
    PutAt(second, c.secondAt);
    ASSERT_EQ(PersonalStoreInOrder(), order);
    EXPECT_EQ(VerifyPin("2A2A", W(kPin)), c.result);
  }
}

TEST_F(SignaturePins, TheRecordsFlagsGoWithThePin) {
  SKIP_WITHOUT_TOKEN_PROVIDERS();
  const std::optional<KeyLocation> token = TokenContainerWithPin(kPin);
  ASSERT_TRUE(token);
  // The container is opened silently either way, so only the PIN call sees the flags; the token
  // takes none there.
  for (const DWORD flags : {DWORD{CRYPT_SILENT}, DWORD{0}}) {
    SCOPED_TRACE(flags);
    PutAt(kAnna.certificate, *token, flags);
    EXPECT_EQ(VerifyPin(kAnna.serial, W(kPin)), flags == 0 ? 1 : 0);
  }
}

TEST_F(SignaturePins, ASerialTextLongerThanItsBufferMatchesNothing) {
  SKIP_WITHOUT_TOKEN_PROVIDERS();
  const std::optional<KeyLocation> token = TokenContainerWithPin(kPin);
  ASSERT_TRUE(token);
  PutAt("pin/serial-255-bytes.cer", *token);
  PutAt("pin/serial-256-bytes.cer", *token);
  // The bytes 01, 02, ... in order: 510 digits fit the 512-character buffer, 512 do not.
  std::string digits;
  for (int i = 1; i <= 256; ++i) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    digits += kHex[(i % 256) >> 4];
    digits += kHex[i % 16];
  }
  const struct {
    const char* label;
    std::string serial;
    int32_t result;
  } cases[] = {
      {"255 bytes", digits.substr(0, 510), 1},
      {"256 bytes", digits, 0},
      {"256 bytes, text cut to the buffer", digits.substr(0, 511), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(VerifyPin(c.serial, W(kPin)), c.result);
  }
}

#ifndef _WIN32
// What an application does with a token key: the PIN once through the export, then a batch of
// signatures in the same process, where nobody could be asked (no terminal). Before the PIN, and
// after a wrong one, the key is refused at once rather than waiting for a user.
TEST_F(SignaturePins, OnePinServesABatchOfSignaturesInTheProcess) {
  const KeyLocation location = NewTokenContainer(AddToken(kPin));
  {
    HCRYPTPROV provider = 0;
    ASSERT_TRUE(CryptAcquireContextW(&provider, location.container.c_str(),
                                     location.provider.c_str(), PROV_RSA_FULL, CRYPT_SILENT));
    const platform::ScopedHCRYPTPROV owner(provider);
    const Bytes blob = ReadFixture(kAnna.keyBlob);
    HCRYPTKEY key = 0;
    ASSERT_TRUE(CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key))
        << "error " << std::hex << GetLastError();
    CryptDestroyKey(key);
  }
  KeyLocation named = location;
  CRYPT_KEY_PROV_INFO info = RecordOf(named);
  info.dwKeySpec = AT_KEYEXCHANGE;
  PutWithKeyProviderInfo(kAnna.certificate, info);
  const Bytes certificate = ReadFixture(kAnna.certificate);

  const ChildOutcome outcome = RunWithoutTerminal([&] {
    const auto sign_both = [&]() -> std::string {
      const Signing message = SignPkcs7(kAnna.serial, kMessageData);
      const Signing bare = SignBare(kAnna.serial, kMessageData);
      Bytes signature = bare.Output();
      const bool good = message.result > 0 && VerifyPkcs7(kMessageData, message.Output()) == 1 &&
                        bare.result == static_cast<int32_t>(kSignatureBytes) &&
                        VerifyBare(certificate, kMessageData, signature) == 1;
      return good ? "signed" : "refused";
    };
    std::string report = sign_both();
    report += VerifyPin(kAnna.serial, W(kPin)) == 1 ? " accepted" : " not-accepted";
    for (int i = 0; i < 3; ++i) report += " " + sign_both();
    report += VerifyPin(kAnna.serial, W("1357")) == 0 ? " refused" : " accepted";
    return report + " " + sign_both();
  });
  ASSERT_FALSE(outcome.hung);
  EXPECT_EQ(outcome.report, "refused accepted signed signed signed refused refused");
}
#endif

}  // namespace
}  // namespace qlsign::test
