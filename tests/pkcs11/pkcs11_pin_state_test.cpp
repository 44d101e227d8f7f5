// The PIN states that a real card reports and SoftHSM2 never does, on a token of the tests' own
// module: a blocked PIN is refused without asking, the last try and a count that ran low are told
// in the prompt, and the card's codes become the platform's. Each case runs in a process of its
// own, which loads the module in the state the case names.
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QLSignCsp.h"
#include "common/throw_away_platform_folder.h"
#include "cryptoapi.h"
#include "exports/child_process.h"
#include "exports/signature_calls.h"

namespace qlsign::test {
namespace {

constexpr char16_t kToken[] = u"PIN State Card";
const std::string kOttoSerial = "7E5D3C1B0A99887766554433221100FFEEDDCCBB";

// Loads the module in `state` in this (child) process.
void UseTokenIn(const char* state) {
  setenv("QLSIGN_PKCS11_MODULES", QLSIGN_PIN_STATE_MODULE, 1);
  setenv("QLSIGN_TEST_TOKEN_STATE", state, 1);
}

// The platform's code for the PIN given through the token's provider, 0 when it logs in.
DWORD GivePin(const char* pin) {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, kToken, PROV_RSA_FULL,
                            CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
    return GetLastError();
  }
  SetLastError(0);
  const bool given =
      CryptSetProvParam(provider, PP_SIGNATURE_PIN, reinterpret_cast<const BYTE*>(pin), 0);
  const DWORD error = given ? 0 : GetLastError();
  CryptReleaseContext(provider, 0);
  return error;
}

std::string SignOnce() {
  const Signing bare = SignBare(kOttoSerial, kMessageData);
  return bare.result == static_cast<int32_t>(kSignatureBytes) ? "signed" : "refused";
}

TEST(Pkcs11PinStates, TheCardsAnswersToAPinAreThePlatformsCodes) {
  struct Case {
    const char* state;
    const char* pin;
    DWORD error;
  };
  const Case cases[] = {
      {"fine", "1234", 0},
      {"fine", "4321", SCARD_W_WRONG_CHV},
      {"fine", "12", SCARD_E_INVALID_CHV},
      {"count-low", "1234", 0},
      {"locked", "1234", SCARD_W_CHV_BLOCKED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.state) + " " + c.pin);
    const ChildOutcome outcome = RunWithoutTerminal([&] {
      UseTokenIn(c.state);
      return std::to_string(GivePin(c.pin));
    });
    ASSERT_FALSE(outcome.hung);
    EXPECT_EQ(outcome.report, std::to_string(c.error));
  }
}

TEST(Pkcs11PinStates, ABlockedPinIsRefusedWithoutAsking) {
  const ChildOutcome outcome = RunOnPseudoTerminal(
      [] {
        UseTokenIn("locked");
        std::string report = SignOnce();
        const std::u16string serial(kOttoSerial.begin(), kOttoSerial.end());
        report += CSP_VerifyCertPin(serial.c_str(), u"1234") == 0 ? " not-verified" : " verified";
        return report;
      },
      "PIN for", {});
  ASSERT_FALSE(outcome.hung) << outcome.screen;
  EXPECT_EQ(outcome.report, "refused not-verified");
  EXPECT_EQ(outcome.prompts, 0u) << outcome.screen;
}

// The prompt warns of what the card's flags tell; the card's key then signs.
TEST(Pkcs11PinStates, ThePromptTellsTheTriesLeft) {
  struct Case {
    const char* state;
    std::string prompt;
  };
  const Case cases[] = {
      {"fine", "PIN for \"PIN State Card\": "},
      {"final-try", "PIN for \"PIN State Card\" (1 try left): "},
      {"count-low", "PIN for \"PIN State Card\" (few tries left): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    const ChildOutcome outcome = RunOnPseudoTerminal(
        [&] {
          UseTokenIn(c.state);
          return SignOnce();
        },
        c.prompt, {"1234\n"});
    ASSERT_FALSE(outcome.hung) << outcome.screen;
    EXPECT_EQ(outcome.prompts, 1u) << outcome.screen;
    EXPECT_EQ(outcome.report, "signed") << outcome.screen;
  }
}

}  // namespace
}  // namespace qlsign::test
