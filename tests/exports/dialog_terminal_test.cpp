// The selection dialog through the export, on POSIX hosts, where the platform's dialog module
// lists the certificates on the controlling terminal: each call runs in a child process on a
// pseudo-terminal of its own, or with no terminal at all.
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QLSignCsp.h"
#include "common/personal_store.h"
#include "common/throw_away_platform_folder.h"
#include "discovery/selection_filter_cases.h"
#include "exports/child_process.h"

namespace {

using qlsign::test::ChildOutcome;
using qlsign::test::RunOnPseudoTerminal;
using qlsign::test::RunWithoutTerminal;
using Wide = std::basic_string<CSP_WCHAR>;

// A serial text is made of hex digits and ends in a zero, so none of its units can equal this
// value. CallExport relies on that to tell written text, cleared room and untouched room apart.
constexpr CSP_WCHAR kSentinel = 0x2A2A;
constexpr char kPrompt[] = "Enter or q cancels: ";

// What one call of the export gave, as the child reports it.
struct DialogResult {
  // CallExport also reports "other", for a null return or for a non-empty text outside serialOut.
  std::string kind;           // "serialOut", "empty" (a NUL-only text that is not serialOut)
  std::string serialText;     // the text in serialOut, when that is the result
  bool zerosAfter = false;    // serialOut holds zeros after the text, up to serialOutChars
  bool beyondIntact = false;  // the character after serialOutChars is untouched
  bool untouched = false;     // serialOut keeps every character it had
};

// The child's body: one call of the export, its outcome as one line of text.
std::string CallExport(const std::optional<std::string>& pattern, int32_t serialOutChars) {
  // One unit more than the export is told about, 129 for 128, so a write just past the end changes
  // a unit the test can check.
  std::vector<CSP_WCHAR> serialOut(static_cast<size_t>(serialOutChars) + 1, kSentinel);
  // Null and empty stay distinct: an absent pattern becomes a null pointer, an empty one a pointer
  // to a terminator.
  const Wide wide = pattern ? Wide(pattern->begin(), pattern->end()) : Wide();
  const CSP_WCHAR* result = CSP_SelectCertForIssuerDialog(nullptr, pattern ? wide.c_str() : nullptr,
                                                          serialOut.data(), serialOutChars);
  std::string kind = "other";
  // The address is compared first, so an empty text inside serialOut itself still counts as
  // "serialOut".
  if (result == serialOut.data()) {
    kind = "serialOut";
  } else if (result != nullptr && result[0] == 0) {
    kind = "empty";
  }
  std::string text;
  size_t at = 0;
  // Stopping at the sentinel as well as at zero gives an untouched buffer an empty text.
  while (at < static_cast<size_t>(serialOutChars) && serialOut[at] != 0 &&
         serialOut[at] != kSentinel) {
    text.push_back(static_cast<char>(serialOut[at++]));
  }
  // Starts false when the text fills all the room. Otherwise each remaining unit must be zero, so
  // a leftover sentinel turns it false.
  bool zerosAfter = at < static_cast<size_t>(serialOutChars);
  for (; at < static_cast<size_t>(serialOutChars); ++at) zerosAfter = zerosAfter && !serialOut[at];
  bool untouched = true;
  for (int32_t i = 0; i < serialOutChars; ++i) untouched = untouched && serialOut[i] == kSentinel;
  std::ostringstream line;
  // The fields are separated by blanks, so an empty text travels as "-"; without it Parse would
  // read the next flag as the text. A cancelled call gives "empty - 0 1 1".
  line << kind << ' ' << (text.empty() ? "-" : text) << ' ' << zerosAfter << ' '
       << (serialOut.back() == kSentinel) << ' ' << untouched;
  return line.str();
}

// Reads the fields in the order CallExport writes them. An empty report leaves kind empty and the
// flags false, which matches no expected kind.
DialogResult Parse(const ChildOutcome& outcome) {
  DialogResult result;
  std::istringstream line(outcome.report);
  line >> result.kind >> result.serialText >> result.zerosAfter >> result.beyondIntact >>
      result.untouched;
  if (result.serialText == "-") result.serialText.clear();
  return result;
}

// The serial texts the chooser listed, in its order.
std::vector<std::string> ListedSerials(const std::string& screen) {
  static const std::regex kSerialLine("serial ([0-9A-F]*), valid ");
  std::vector<std::string> serials;
  // The default-constructed iterator marks the end. The matches point into screen, so their text
  // is copied out here.
  for (std::sregex_iterator match(screen.begin(), screen.end(), kSerialLine), end; match != end;
       ++match) {
    serials.push_back((*match)[1]);
  }
  return serials;
}

// The serial text of a fixture certificate, most significant byte first, as the platform holds
// the serial number.
std::string SerialTextOf(const std::string& file) {
  const qlsign::test::Bytes der = qlsign::test::ReadFixture(file);
  PCCERT_CONTEXT certificate =
      CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  // The lowercase letters keep this text from equaling a listed serial, so the comparison fails
  // and names the file.
  if (certificate == nullptr) return "unreadable " + file;
  std::string text;
  const CRYPT_INTEGER_BLOB& serial = certificate->pCertInfo->SerialNumber;
  // The platform holds the least significant byte first, so the walk runs from the last index down
  // to 0: bytes 02 11 give "1102". The test comes before the decrement, which keeps the unsigned
  // counter from wrapping inside the loop.
  for (DWORD held = serial.cbData; held-- > 0;) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    text += kDigits[serial.pbData[held] >> 4];
    text += kDigits[serial.pbData[held] & 0x0F];
  }
  CertFreeCertificateContext(certificate);
  return text;
}

ChildOutcome ChooseOnTerminal(const std::optional<std::string>& pattern,
                              const std::vector<std::string>& answers,
                              int32_t serialOutChars = 128) {
  return RunOnPseudoTerminal([&] { return CallExport(pattern, serialOutChars); }, kPrompt, answers);
}

// The leading 00 is the DER sign byte, needed because 8F has its top bit set. It is part of the
// text.
const std::string kAnna = "008F3A5C7E91B2D4F6";
const std::string kBernd = "1F2E3D4C5B6A79880102030405060708";  // 16 bytes
const std::string kGreta = "2A2A";

class DialogTerminalTest : public qlsign::test::PersonalStoreFixture {
 protected:
  void SetUp() override {
    Put({"brixholt-sign-anna", "brixholt-both-bernd", "osmk-sign-greta", "brixholt-noku-dora"});
  }
};

TEST_F(DialogTerminalTest, ListsTheSigningCertificatesWithTheirNamesAndDates) {
  const ChildOutcome outcome = ChooseOnTerminal(std::nullopt, {"\n"});
  ASSERT_TRUE(outcome.exitedNormally) << outcome.screen;
  // These positions are the entry numbers that the next test types: 1 for Anna, 2 for Bernd, 3 for
  // Greta.
  EXPECT_EQ(ListedSerials(outcome.screen), (std::vector<std::string>{kAnna, kBernd, kGreta}));
  EXPECT_NE(outcome.screen.find("1) Anna Schmidt"), std::string::npos) << outcome.screen;
  // The terminal turns each newline written to it into a carriage return and a newline, hence
  // "\r\n".
  EXPECT_NE(outcome.screen.find("3) Greta Hoffmann\r\n     issued by OSMK Issuing CA"),
            std::string::npos)
      << outcome.screen;
  EXPECT_NE(outcome.screen.find("valid 2020-01-01 to 2045-12-31"), std::string::npos);
  EXPECT_EQ(outcome.screen.find("Dora"), std::string::npos) << "no key usage, never offered";
}

struct AnswerCase {
  const char* what;
  // Typed in this order; an answer that is refused leads to another prompt, which takes the next
  // one.
  std::vector<std::string> answers;
  int32_t serialOutChars;
  std::optional<std::string> chosen;  // none: the empty text, serialOut untouched
  size_t prompts;
};

TEST_F(DialogTerminalTest, GivesTheSerialTextOfTheEntryTypedOrNothing) {
  // With three entries listed, 0, 4, "two" and -1 are each refused, and the fifth prompt takes
  // "1". Bernd's 16 bytes make 32 digits, so 33 characters hold them with the terminator and 32 do
  // not. "\x04" is Ctrl-D, which at the start of a line ends the terminal's input.
  const AnswerCase cases[] = {
      {"the second entry", {"2\n"}, 128, kBernd, 1},
      {"a number with blanks around it", {" 3 \n"}, 128, kGreta, 1},
      {"an empty line cancels", {"\n"}, 128, std::nullopt, 1},
      {"q cancels", {"q\n"}, 128, std::nullopt, 1},
      {"the end of input cancels", {"\x04"}, 128, std::nullopt, 1},
      {"bad numbers ask again", {"0\n", "4\n", "two\n", "-1\n", "1\n"}, 128, kAnna, 5},
      {"a serial text that just fits", {"2\n"}, 33, kBernd, 1},
      {"a serial text one character too long: nothing", {"2\n"}, 32, std::nullopt, 1},
  };
  for (const AnswerCase& testCase : cases) {
    SCOPED_TRACE(testCase.what);
    const ChildOutcome outcome =
        ChooseOnTerminal(std::nullopt, testCase.answers, testCase.serialOutChars);
    // Stops the whole test, because Parse has nothing useful to read from a child that failed.
    ASSERT_TRUE(outcome.exitedNormally) << outcome.screen;
    EXPECT_EQ(outcome.prompts, testCase.prompts) << outcome.screen;
    const DialogResult result = Parse(outcome);
    EXPECT_TRUE(result.beyondIntact) << "written past serialOutChars";
    if (testCase.chosen) {
      EXPECT_EQ(result.kind, "serialOut");
      EXPECT_EQ(result.serialText, *testCase.chosen);
      EXPECT_TRUE(result.zerosAfter) << "serialOut is cleared to zeros after the text";
    } else {
      EXPECT_EQ(result.kind, "empty");
      // A cancelled dialog and a buffer that is too short look the same to the caller: the empty
      // text, and nothing written.
      EXPECT_TRUE(result.untouched);
    }
  }
}

TEST_F(DialogTerminalTest, WithoutATerminalNothingIsChosenAtOnce) {
  const ChildOutcome outcome = RunWithoutTerminal([] { return CallExport(std::nullopt, 128); });
  // Checked before the exit, so that a dialog waiting for input is reported as such.
  ASSERT_FALSE(outcome.hung) << "the dialog waited for a terminal that is not there";
  ASSERT_TRUE(outcome.exitedNormally);
  const DialogResult result = Parse(outcome);
  EXPECT_EQ(result.kind, "empty");
  EXPECT_TRUE(result.untouched);
}

class DialogFilterTest : public qlsign::test::PersonalStoreFixture {
 protected:
  void SetUp() override { PutFiles(qlsign::test::kSelectionFilterStore); }
};

TEST_F(DialogFilterTest, OffersWhatTheFilterAdmits) {
  for (const auto& testCase : qlsign::test::kSelectionFilterCases) {
    const ChildOutcome outcome = ChooseOnTerminal(testCase.pattern, {"\n"});
    ASSERT_TRUE(outcome.exitedNormally) << testCase.what << "\n" << outcome.screen;
    std::vector<std::string> expected;
    // The serials are read from the fixture files in the order of testCase.offered, so the
    // comparison covers the order of the list as well as its members.
    for (const std::string& file : testCase.offered) expected.push_back(SerialTextOf(file));
    EXPECT_EQ(ListedSerials(outcome.screen), expected) << testCase.what << "\n" << outcome.screen;
    EXPECT_EQ(Parse(outcome).kind, "empty") << testCase.what;
  }
}

}  // namespace
