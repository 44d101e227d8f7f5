// A token's PIN asked for on the controlling terminal when one of its keys signs before the PIN
// was given: each case runs in a child process that leads a session of its own on a new
// pseudo-terminal (or has no terminal at all), signs with CryptSignHashW or CryptSignMessage and
// reports how that went; the test types at the prompt and reads what appeared on the terminal.
// The expected signature and message are OpenSSL's and Wine's for the fixture key (anna-2048,
// whose certificate is brixholt-sign-anna).
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "container_test_support.h"
#include "cryptoapi.h"
#include "cryptoapi/administration.h"
#include "exports/child_process.h"
#include "store_test_support.h"

namespace qlsign::test {
namespace {

constexpr char16_t kToken[] = u"Office Token";
constexpr char16_t kContainer[] = u"signer";
// With a character of two bytes in UTF-8 (U+00E4), which an erasure takes away whole.
constexpr char kPin[] = "2468-\xC3\xA4";
constexpr char kAdminPin[] = "admin-1357";
constexpr char kPrompt[] = "PIN for \"Office Token\": ";
constexpr std::string_view kData = "1234567890";

Bytes Fixture(const std::string& name) {
  return ReadFile(std::string(QLSIGN_FIXTURES_DIR) + "/" + name);
}

// The one place that makes the token, so that a change of the administration call is one line.
bool AddToken() {
  return QLSignAddTokenProvider(kToken, PROV_RSA_FULL, kPin, kAdminPin) == TRUE;
}

// Whether the controlling terminal echoes and edits lines again, as the child sees it.
bool TerminalRestored() {
  const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return false;
  termios settings{};
  const bool read = ::tcgetattr(terminal, &settings) == 0;
  ::close(terminal);
  constexpr tcflag_t kExpected = ECHO | ICANON | ISIG;
  return read && (settings.c_lflag & kExpected) == kExpected;
}

std::string Hex(DWORD code) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(code));
  return text;
}

// "signed", or the last error as the platform's code.
std::string Outcome(bool signed_as_expected) {
  return signed_as_expected ? "signed" : Hex(GetLastError());
}

// How a child signs: through a hash of a context of the key's container, or a signed message of
// the key's certificate; `flags` are the context's or the message's.
enum class Via { kHash, kMessage };

struct Signing {
  Via via;
  DWORD flags;
};

class PinPrompts : public ContainerHandlesTest {
 protected:
  void SetUp() override {
    ContainerHandlesTest::SetUp();
    ASSERT_TRUE(AddToken()) << std::hex << GetLastError();
    Import(Acquire(kContainer, CRYPT_NEWKEYSET | CRYPT_SILENT, kToken),
           Fixture("blobs/anna-2048.sign.private.blob"), 0);
    store_ = OpenMy();
    ASSERT_NE(store_, nullptr);
    const Bytes der = Fixture("pki/brixholt-sign-anna.cer");
    ASSERT_TRUE(CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der.data(),
                                                 static_cast<DWORD>(der.size()), CERT_STORE_ADD_NEW,
                                                 &signer_));
    std::u16string container = kContainer;
    std::u16string provider = kToken;
    CRYPT_KEY_PROV_INFO info{};
    info.pwszContainerName = container.data();
    info.pwszProvName = provider.data();
    info.dwProvType = PROV_RSA_FULL;
    info.dwKeySpec = AT_SIGNATURE;
    ASSERT_TRUE(CertSetCertificateContextProperty(signer_, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
    signature_ = Fixture("pki/brixholt-sign-anna.sha1.sig");
    std::reverse(signature_.begin(), signature_.end());  // the platform's order
    message_ = Fixture("messages/anna-wine.p7s");
  }
  void TearDown() override {
    if (signer_ != nullptr) CertFreeCertificateContext(signer_);
    if (store_ != nullptr) CertCloseStore(store_, 0);
    ContainerHandlesTest::TearDown();
  }

  // Signs kData as `signing` says, in a context of its own: true when the result is the expected
  // signature or message.
  [[nodiscard]] bool Sign(Signing signing) const {
    return signing.via == Via::kHash ? SignHash(signing.flags) : SignMessage(signing.flags);
  }

  [[nodiscard]] bool SignHash(DWORD flags, LPCWSTR token = kToken) const {
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, kContainer, token, PROV_RSA_FULL, flags)) return false;
    HCRYPTHASH hash = 0;
    Bytes signature(signature_.size());
    auto size = static_cast<DWORD>(signature.size());
    const bool signed_ = CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash) &&
                         CryptHashData(hash, reinterpret_cast<const BYTE*>(kData.data()),
                                       static_cast<DWORD>(kData.size()), 0) &&
                         CryptSignHashW(hash, AT_SIGNATURE, nullptr, 0, signature.data(), &size);
    const DWORD error = GetLastError();
    if (hash != 0) CryptDestroyHash(hash);
    CryptReleaseContext(provider, 0);
    SetLastError(error);
    return signed_ && signature == signature_;
  }

  [[nodiscard]] bool SignMessage(DWORD flags) const {
    PCCERT_CONTEXT certificates[] = {signer_};
    CRYPT_SIGN_MESSAGE_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    parameters.dwMsgEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
    parameters.pSigningCert = signer_;
    parameters.HashAlgorithm.pszObjId = const_cast<LPSTR>(szOID_OIWSEC_sha1);
    parameters.cMsgCert = 1;
    parameters.rgpMsgCert = certificates;
    parameters.dwFlags = flags;
    const BYTE* items[] = {reinterpret_cast<const BYTE*>(kData.data())};
    DWORD sizes[] = {static_cast<DWORD>(kData.size())};
    DWORD size = 0;
    if (!CryptSignMessage(&parameters, FALSE, 1, items, sizes, nullptr, &size)) return false;
    Bytes message(size);
    if (!CryptSignMessage(&parameters, FALSE, 1, items, sizes, message.data(), &size)) return false;
    message.resize(size);
    return message == message_;
  }

  // The child's report: the first signature's outcome, a second one's when the first signed, and
  // whether the terminal was restored.
  [[nodiscard]] std::string SignTwice(Signing signing) const {
    std::string report = Outcome(Sign(signing));
    if (report == "signed") report += " " + Outcome(Sign(signing));
    return report + (TerminalRestored() ? " restored" : " changed");
  }

  HCERTSTORE store_ = nullptr;
  PCCERT_CONTEXT signer_ = nullptr;
  Bytes signature_;
  Bytes message_;
};

struct Typing {
  const char* name;
  Signing signing;
  std::string typed;
  std::string report;  // what the child reports
};

void PrintTo(const Typing& typing, std::ostream* out) {
  *out << typing.name;
}

class PinTyping : public PinPrompts, public ::testing::WithParamInterface<Typing> {};

// One prompt, nothing of the entry on the screen, the line ended after it, the terminal as it
// was; a right PIN signs and serves a second signature in the same process without a prompt.
TEST_P(PinTyping, GivesTheSignatureOrTheReasonAndRestoresTheTerminal) {
  const Typing& typing = GetParam();
  const ChildOutcome outcome =
      RunOnPseudoTerminal([&] { return SignTwice(typing.signing); }, kPrompt, {typing.typed});
  ASSERT_FALSE(outcome.hung);
  EXPECT_TRUE(outcome.exitedNormally);
  EXPECT_EQ(outcome.report, typing.report);
  EXPECT_EQ(outcome.screen, std::string(kPrompt) + "\r\n");
}

const std::string kTypedPin = std::string(kPin) + "\n";
const std::string kSignedTwice = "signed signed restored";
const std::string kCancelled = Hex(SCARD_W_CANCELLED_BY_USER) + " restored";

INSTANTIATE_TEST_SUITE_P(
    Entries, PinTyping,
    ::testing::Values(
        Typing{"RightPin", {Via::kHash, 0}, kTypedPin, kSignedTwice},
        Typing{"RightPinEndedByCarriageReturn",
               {Via::kHash, 0},
               kPin + std::string("\r"),
               kSignedTwice},
        Typing{"RightPinForAMessage", {Via::kMessage, 0}, kTypedPin, kSignedTwice},
        Typing{"DeleteErasesAWholeCharacter",
               {Via::kHash, 0},
               kPin + std::string("\xC3\xB6\x7F\n"),
               kSignedTwice},
        Typing{"BackspaceErasesOne", {Via::kHash, 0}, "2x\b" + kTypedPin.substr(1), kSignedTwice},
        Typing{"CtrlUErasesTheEntry", {Via::kHash, 0}, "9999\x15" + kTypedPin, kSignedTwice},
        Typing{"CtrlC", {Via::kHash, 0}, "2468\x03", kCancelled},
        Typing{"CtrlCForAMessage", {Via::kMessage, 0}, "\x03", kCancelled},
        Typing{"EmptyEntry", {Via::kHash, 0}, "\n", kCancelled},
        Typing{"ErasedToEmpty", {Via::kHash, 0}, "x\x7F\n", kCancelled},
        Typing{"CtrlD", {Via::kHash, 0}, "\x04", kCancelled}),
    [](const ::testing::TestParamInfo<Typing>& info) { return info.param.name; });

// A silent context, and a message signed with CRYPT_MESSAGE_SILENT_KEYSET_FLAG, never ask, even
// with a terminal there.
TEST_F(PinPrompts, SilentUsersAreNeverAsked) {
  for (const Signing signing : {Signing{Via::kHash, CRYPT_SILENT},
                                Signing{Via::kMessage, CRYPT_MESSAGE_SILENT_KEYSET_FLAG}}) {
    const ChildOutcome outcome =
        RunOnPseudoTerminal([&] { return SignTwice(signing); }, kPrompt, {kTypedPin});
    ASSERT_FALSE(outcome.hung);
    EXPECT_EQ(outcome.report, kCancelled);
    EXPECT_EQ(outcome.screen, "");
  }
}

// Without a controlling terminal nobody can be asked: the signature fails at once.
TEST_F(PinPrompts, WithoutATerminalTheSignatureFailsAtOnce) {
  for (const Signing signing : {Signing{Via::kHash, 0}, Signing{Via::kMessage, 0}}) {
    const ChildOutcome outcome = RunWithoutTerminal([&] { return Outcome(Sign(signing)); });
    ASSERT_FALSE(outcome.hung);
    EXPECT_EQ(outcome.report, Hex(SCARD_W_CANCELLED_BY_USER));
  }
}

// Wrong tries given earlier, in any process, are counted on the token: the prompt warns how many
// are left, and a blocked PIN is not asked for at all.
TEST_F(PinPrompts, TellsTheTriesLeftAndDoesNotAskForABlockedPin) {
  const std::string wrong = "9999-x";
  const auto give_wrong_pin = [&] {
    EXPECT_FALSE(CryptSetProvParam(Acquire(kContainer, CRYPT_SILENT, kToken), PP_SIGNATURE_PIN,
                                   reinterpret_cast<const BYTE*>(wrong.c_str()), 0));
  };
  for (int i = 0; i < 4; ++i) give_wrong_pin();
  constexpr char kLastTry[] = "PIN for \"Office Token\" (1 try left): ";
  ChildOutcome outcome = RunOnPseudoTerminal(
      [&] {
        return SignTwice({Via::kHash, 0});
      },
      kLastTry, {kTypedPin});
  ASSERT_FALSE(outcome.hung);
  EXPECT_EQ(outcome.report, kSignedTwice);  // the right PIN starts the count afresh
  EXPECT_EQ(outcome.screen, std::string(kLastTry) + "\r\n");

  for (int i = 0; i < 5; ++i) give_wrong_pin();
  outcome = RunOnPseudoTerminal(
      [&] {
        return SignTwice({Via::kMessage, 0});
      },
      kPrompt, {kTypedPin});
  ASSERT_FALSE(outcome.hung);
  EXPECT_EQ(outcome.report, Hex(SCARD_W_CHV_BLOCKED) + " restored");
  EXPECT_EQ(outcome.screen, "");
}

// A wrong PIN is asked for again at once, with the tries it left; the right one then signs. Wrong
// every time, the PIN is blocked after the last try and not asked for again.
TEST_F(PinPrompts, AWrongPinIsAskedForAgainWhileTriesAreLeft) {
  constexpr char kAnyPrompt[] = "PIN for \"Office Token\"";
  const std::string wrong = "2468-a\n";
  for (const Signing signing : {Signing{Via::kHash, 0}, Signing{Via::kMessage, 0}}) {
    ChildOutcome outcome = RunOnPseudoTerminal([&] { return SignTwice(signing); }, kAnyPrompt,
                                               {wrong, wrong, kTypedPin});
    ASSERT_FALSE(outcome.hung);
    EXPECT_EQ(outcome.report, kSignedTwice);
    EXPECT_EQ(outcome.screen, std::string(kPrompt) + "\r\n" +
                                  "PIN for \"Office Token\" (4 tries left): \r\n" +
                                  "PIN for \"Office Token\" (3 tries left): \r\n");
  }
  const ChildOutcome blocked = RunOnPseudoTerminal(
      [&] {
        return SignTwice({Via::kHash, 0});
      },
      kAnyPrompt, std::vector<std::string>(6, wrong));
  ASSERT_FALSE(blocked.hung);
  EXPECT_EQ(blocked.report, Hex(SCARD_W_CHV_BLOCKED) + " restored");
  EXPECT_EQ(blocked.prompts, 5U);
}

// A token's name is the user's, but its control characters (an escape sequence, a C1 control
// such as U+009B, the terminal's CSI) must not reach the terminal, where they could paint another
// prompt over ours.
TEST_F(PinPrompts, ControlCharactersOfTheTokenNameAreShownAsQuestionMarks) {
  constexpr char16_t kOddToken[] =
      u"Odd\x1B[2J \x9B"
      u"2J\x7F Token \u00E4";
  ASSERT_TRUE(QLSignAddTokenProvider(kOddToken, PROV_RSA_FULL, kPin, kAdminPin));
  Import(Acquire(kContainer, CRYPT_NEWKEYSET | CRYPT_SILENT, kOddToken),
         Fixture("blobs/anna-2048.sign.private.blob"), 0);
  constexpr char kShown[] = "PIN for \"Odd?[2J ?2J? Token \xC3\xA4\": ";
  const ChildOutcome outcome =
      RunOnPseudoTerminal([&] { return Outcome(SignHash(0, kOddToken)); }, kShown, {kTypedPin});
  ASSERT_FALSE(outcome.hung);
  EXPECT_EQ(outcome.report, "signed");
  EXPECT_EQ(outcome.screen, std::string(kShown) + "\r\n");
}

// Threads that need the PIN at the same time are asked once between them.
TEST_F(PinPrompts, ThreadsThatNeedThePinTogetherAreAskedOnce) {
  constexpr int kThreads = 4;
  const ChildOutcome outcome = RunOnPseudoTerminal(
      [&] {
        std::vector<std::string> reports(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
          threads.emplace_back([&, i] { reports[i] = Outcome(Sign({Via::kHash, 0})); });
        }
        for (std::thread& thread : threads) thread.join();
        std::string report;
        for (const std::string& each : reports) report += each + " ";
        return report;
      },
      kPrompt, {kTypedPin});
  ASSERT_FALSE(outcome.hung);
  EXPECT_EQ(outcome.report, "signed signed signed signed ");
  EXPECT_EQ(outcome.prompts, 1u);
}

}  // namespace
}  // namespace qlsign::test
