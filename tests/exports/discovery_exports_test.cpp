// Selection, count and list of the personal store's signing certificates, through the exports,
// over certificates of the fixture PKI. Store order is the platform's (Wine's is by thumbprint),
// so expectations that depend on it are read from the store itself.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QLSignCsp.h"
#include "common/personal_store.h"
#include "common/throw_away_platform_folder.h"

namespace {

using qlsign::test::Bytes;
using qlsign::test::PersonalStoreFixture;
using qlsign::test::PersonalStoreInOrder;
using qlsign::test::PkiCertificate;
using Wide = std::basic_string<CSP_WCHAR>;

// Neither zero nor an ASCII character, so a unit that the export wrote as text, terminator or
// filling cannot pass for an untouched one.
constexpr CSP_WCHAR kSentinel = 0x2A2A;

// Widens each char to one unit without decoding, which is right only for ASCII text.
Wide W(const std::string& ascii) {
  return Wide(ascii.begin(), ascii.end());
}

struct Holder {
  const char* file;
  const char* commonName;  // ASCII in these fixtures
  const char* serialText;
  // What the tests expect of the exports, stated here by hand and not read from the certificate.
  bool signing;
};

// Anna's two certificates share a common name, so only the serial text tells their entries apart.
// Certificates outside this table are unknown to HolderOf, and SigningInStoreOrder skips them.
const Holder kHolders[] = {
    {"brixholt-sign-anna", "Anna Schmidt", "008F3A5C7E91B2D4F6", true},
    {"brixholt-xchg-anna", "Anna Schmidt", "05", false},
    {"brixholt-both-bernd", "Bernd Becker", "1F2E3D4C5B6A79880102030405060708", true},
    {"brixholt-nonrep-clara", "Clara Vogel", "1102", false},
    {"brixholt-noku-dora", "Dora Lenz", "1103", false},
    {"brixholt-sign-nocn", "", "1107", true},
    {"osmk-sign-greta", "Greta Hoffmann", "2A2A", true},
    {"langwort-sign-hanna", "Hanna Lang", "3101", true},
};

const Holder* HolderOf(const Bytes& der) {
  for (const Holder& holder : kHolders) {
    // Compares the whole DER encoding. The pointer stays valid because the table lives as long as
    // the program.
    if (PkiCertificate(holder.file) == der) return &holder;
  }
  return nullptr;
}

// The signing certificates among the fixture holders, in store order.
std::vector<const Holder*> SigningInStoreOrder() {
  std::vector<const Holder*> signing;
  for (const Bytes& der : PersonalStoreInOrder()) {
    const Holder* holder = HolderOf(der);
    if (holder != nullptr && holder->signing) signing.push_back(holder);
  }
  return signing;
}

struct Selection {
  bool selected = false;
  // One unit longer than the size given to the export; the last one is the guard.
  std::vector<CSP_WCHAR> buffer;
};

// An absent pattern reaches the export as null, an empty one as an empty text. The checks on the
// returned pointer and on the guard run on each call, whether or not a certificate is selected.
Selection Select(const std::optional<std::string>& pattern, int32_t chars = 128) {
  Selection selection;
  selection.buffer.assign(static_cast<size_t>(chars) + 1, kSentinel);
  const Wide wide = pattern ? W(*pattern) : Wide();
  CSP_WCHAR* result = CSP_SelectFirstCertForIssuer(pattern ? wide.c_str() : nullptr,
                                                   selection.buffer.data(), chars);
  EXPECT_TRUE(result == nullptr || result == selection.buffer.data());
  EXPECT_EQ(selection.buffer.back(), kSentinel) << "written past serialOutChars";
  selection.selected = result != nullptr;
  return selection;
}

// Includes the guard unit, so it holds only when the export wrote nothing at all.
bool Untouched(const Selection& selection) {
  for (CSP_WCHAR unit : selection.buffer) {
    if (unit != kSentinel) return false;
  }
  return true;
}

int32_t Count(const std::optional<std::string>& pattern) {
  const Wide wide = pattern ? W(*pattern) : Wide();
  return CSP_GetCertCountForIssuerFromMy(pattern ? wide.c_str() : nullptr);
}

std::optional<Wide> List(const std::optional<std::string>& pattern) {
  // The export takes no length for listOut, so the buffer must have ample room for the longest
  // list a test can produce.
  std::vector<CSP_WCHAR> listOut(8192, kSentinel);
  const Wide wide = pattern ? W(*pattern) : Wide();
  CSP_WCHAR* result = CSP_GetMyCertList(pattern ? wide.c_str() : nullptr, listOut.data());
  // A null result must still leave an empty text behind, which is checked here for each caller of
  // List.
  if (result == nullptr) {
    EXPECT_EQ(listOut[0], 0) << "listOut holds the empty text";
    return std::nullopt;
  }
  EXPECT_EQ(result, listOut.data());
  // Copies up to the first zero, so the list must be terminated within the buffer.
  return Wide(listOut.data());
}

class IssuerSelection : public PersonalStoreFixture {};

TEST_F(IssuerSelection, AcceptAllPatternsSelectTheFirstSigningCertificateAndCountThemAll) {
  Put({"brixholt-sign-anna", "brixholt-xchg-anna", "brixholt-nonrep-clara", "brixholt-noku-dora",
       "osmk-sign-greta"});
  const std::vector<const Holder*> signing = SigningInStoreOrder();
  // Guards signing[0] below, and confirms that of the five certificates only Anna's signing one
  // and Greta's are expected.
  ASSERT_EQ(signing.size(), 2u);
  for (const std::optional<std::string>& pattern :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("*")}) {
    SCOPED_TRACE(pattern ? "'" + *pattern + "'" : "null");
    const Selection selection = Select(pattern);
    ASSERT_TRUE(selection.selected);
    EXPECT_EQ(Wide(selection.buffer.data()), W(signing[0]->serialText));
    EXPECT_EQ(Count(pattern), 2);
  }
}

TEST_F(IssuerSelection, PatternsAreSoughtInTheIssuersNameTextOnly) {
  Put({"brixholt-sign-anna", "osmk-sign-greta"});
  struct Case {
    const char* pattern;
    const char* selectedSerial;  // null: nothing selected
    int32_t count;
  };
  // A null serial has two meanings, told apart by the count: with 0 nothing may be selected, with
  // 2 something must be, but the test cannot say which.
  const Case cases[] = {
      {"OSMK", "2A2A", 1},
      {"Brixholt Test Root", "008F3A5C7E91B2D4F6", 1},
      {"C=DE", nullptr, 2},      // both qualify; which is first is the store's order
      {"Anna", nullptr, 0},      // only in the subject
      {"brixholt", nullptr, 0},  // letter case counts
      {"Zq9XvT3mPqLw0aR7eKd2", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const Selection selection = Select(std::string(c.pattern));
    EXPECT_EQ(Count(std::string(c.pattern)), c.count);
    if (c.selectedSerial != nullptr) {
      ASSERT_TRUE(selection.selected);
      EXPECT_EQ(Wide(selection.buffer.data()), W(c.selectedSerial));
    } else if (c.count == 0) {
      EXPECT_FALSE(selection.selected);
      EXPECT_TRUE(Untouched(selection));
    } else {
      EXPECT_TRUE(selection.selected);
    }
  }
}

TEST_F(IssuerSelection, APatternBeyondTheSelectionsNameBufferIsOnlyCounted) {
  Put({"langwort-sign-hanna"});
  EXPECT_FALSE(Select(std::string("Farwick")).selected);
  // The same pattern is counted but not selected, so the two exports do not search equally much of
  // the issuer's name. "Langwort" is found by the selection in that same name.
  EXPECT_EQ(Count(std::string("Farwick")), 1);
  EXPECT_TRUE(Select(std::string("Langwort")).selected);
}

TEST_F(IssuerSelection, TheSerialTextFillsTheCallersBufferWithZerosAfterIt) {
  Put({"brixholt-both-bernd"});
  const Selection selection = Select(std::nullopt, 128);
  ASSERT_TRUE(selection.selected);
  // The length is given, so exactly 32 units are compared and the text's end is not sought. The
  // terminator is the first zero checked by the loop below.
  EXPECT_EQ(Wide(selection.buffer.data(), 32), W("1F2E3D4C5B6A79880102030405060708"));
  for (size_t i = 32; i < 128; ++i) EXPECT_EQ(selection.buffer[i], 0) << i;
}

TEST_F(IssuerSelection, ABufferTooShortForTheSerialTextGetsNothing) {
  Put({"brixholt-both-bernd"});  // 16 bytes: 33 characters with the terminator
  // The 32 digits alone would fill this buffer and leave no room for the terminator. The text is
  // then withheld as a whole, not cut.
  const Selection tooShort = Select(std::nullopt, 32);
  EXPECT_FALSE(tooShort.selected);
  EXPECT_TRUE(Untouched(tooShort));
  EXPECT_TRUE(Select(std::nullopt, 33).selected);
  EXPECT_EQ(CSP_SelectFirstCertForIssuer(nullptr, nullptr, 128), nullptr);
  CSP_WCHAR one = kSentinel;
  // A valid pointer with a size of 0: refused, and the single unit behind it must keep its value.
  EXPECT_EQ(CSP_SelectFirstCertForIssuer(nullptr, &one, 0), nullptr);
  EXPECT_EQ(one, kSentinel);
}

TEST_F(IssuerSelection, AnEmptyStoreHasNothingToSelectOrCount) {
  EXPECT_FALSE(Select(std::nullopt).selected);
  EXPECT_EQ(Count(std::nullopt), 0);
  EXPECT_EQ(List(std::nullopt), std::nullopt);
}

class CertificateList : public PersonalStoreFixture {};

TEST_F(CertificateList, ListsEverySigningCertificateInStoreOrder) {
  Put({"brixholt-sign-anna", "brixholt-xchg-anna", "brixholt-both-bernd", "brixholt-nonrep-clara",
       "brixholt-noku-dora", "brixholt-sign-nocn", "osmk-sign-greta"});
  Wide expected;
  // Builds the expected list from the table: name, "||", serial, with "&&&" only between entries,
  // as in "Anna Schmidt||008F3A5C7E91B2D4F6&&&Greta Hoffmann||2A2A". Each entry holds at least
  // "||", so expected is empty only before the first.
  for (const Holder* holder : SigningInStoreOrder()) {
    if (!expected.empty()) expected += W("&&&");
    expected += W(std::string(holder->commonName) + "||" + holder->serialText);
  }
  // The certificate without a common name is listed with an empty one.
  EXPECT_NE(expected.find(W("||1107")), Wide::npos);
  for (const std::optional<std::string>& pattern :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("*")}) {
    SCOPED_TRACE(pattern ? "'" + *pattern + "'" : "null");
    EXPECT_EQ(List(pattern), expected);
  }
}

TEST_F(CertificateList, PatternsAreSoughtInTheCommonNamesOnly) {
  Put({"brixholt-sign-anna", "osmk-sign-greta"});
  struct Case {
    const char* pattern;
    std::optional<std::string> list;
  };
  // The subject's and the issuer's common names both count here, while the selection searches the
  // issuer's whole name text. So "Anna" finds an entry in the list but selects nothing.
  const Case cases[] = {
      {"Anna", "Anna Schmidt||008F3A5C7E91B2D4F6"},  // the subject's common name
      {"OSMK Issuing", "Greta Hoffmann||2A2A"},      // the issuer's: the entry names the subject
      {"Brixholt Trust", std::nullopt},              // an organisation, in neither common name
      {"anna", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const std::optional<Wide> list = List(std::string(c.pattern));
    if (c.list) {
      EXPECT_EQ(list, W(*c.list));
    } else {
      EXPECT_EQ(list, std::nullopt);
    }
  }
}

TEST_F(CertificateList, ALongCommonNameIsCutTo259Characters) {
  Put({"brixholt-sign-longcn"});
  const std::optional<Wide> list = List(std::nullopt);
  ASSERT_TRUE(list.has_value());
  const size_t separator = list->find(W("||"));
  ASSERT_NE(separator, Wide::npos);
  // The entry starts at index 0, so the position of the first separator is the length of the name.
  EXPECT_EQ(separator, 259u);
  EXPECT_EQ(list->substr(0, 7), W("Longcn-"));
  // Compares everything from the separator to the end, so the serial is whole and no second entry
  // follows.
  EXPECT_EQ(list->substr(separator), W("||1108"));
}

#ifndef _WIN32
// Our platform refuses to open a damaged store file, which gives each export its failure result.
TEST_F(IssuerSelection, AStoreThatCannotBeOpenedGivesEachExportsFailureResult) {
  Put({"brixholt-sign-anna"});
  // Shows that the certificate can be selected while the store is sound, so the failures below
  // come from the damage.
  ASSERT_TRUE(Select(std::nullopt).selected);
  const std::filesystem::path stores =
      std::filesystem::path(std::getenv("QLSIGN_PLATFORM_DIR")) / "stores";
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the next export opens the store.
  std::ofstream(stores / "MY.store", std::ios::binary | std::ios::trunc) << "not a store file";

  const Selection selection = Select(std::nullopt);
  EXPECT_FALSE(selection.selected);
  EXPECT_TRUE(Untouched(selection));
  // An unopenable store gives the same count as an empty one.
  EXPECT_EQ(Count(std::nullopt), 0);
  EXPECT_EQ(List(std::nullopt), std::nullopt);  // listOut emptied all the same

  // Takes the damaged file away so that it cannot disturb whatever uses the store folder next.
  std::filesystem::remove(stores / "MY.store");
}
#endif

TEST(CertificateListGuards, ANullListOutGetsNull) {
  EXPECT_EQ(CSP_GetMyCertList(nullptr, nullptr), nullptr);
}

}  // namespace
