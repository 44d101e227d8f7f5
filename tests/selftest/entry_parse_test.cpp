#include "selftest/entry_parse.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "selftest/entry_chain.h"
#include "text/text_test_support.h"

namespace {

using qlsign::selftest::EntryNode;
using qlsign::selftest::ParseEntries;
using qlsign::selftest::ReleaseChain;
using qlsign::test::Wide;
using qlsign::text::WideString;

// The list text in a buffer of exactly its length and terminator, so that a read past the
// terminator leaves the allocation (and the sanitizer build reports it).
std::vector<WCHAR> Buffer(std::string_view ascii) {
  std::vector<WCHAR> buffer(ascii.begin(), ascii.end());
  buffer.push_back(0);
  return buffer;
}

struct Texts {
  std::string commonName;
  std::string serial;
};

// The texts of every node after the first one's, up to and including the last node.
std::vector<Texts> Chain(const EntryNode& first) {
  std::vector<Texts> texts;
  for (const EntryNode* node = &first; node != nullptr; node = node->next.get()) {
    texts.push_back({std::string(node->commonName.begin(), node->commonName.end()),
                     std::string(node->serial.begin(), node->serial.end())});
  }
  return texts;
}

bool operator==(const Texts& a, const Texts& b) {
  return a.commonName == b.commonName && a.serial == b.serial;
}

void PrintTo(const Texts& t, std::ostream* out) {
  *out << "(\"" << t.commonName << "\", \"" << t.serial << "\")";
}

// The first node holds these before each parse: what a parse that stores nothing leaves.
const Texts kEarlier{"earlier", "EE"};

TEST(EntryParse, SplitsTheListIntoOneNodePerEntryAndAnEmptyLastNode) {
  struct Case {
    const char* text;
    int count;
    std::vector<Texts> chain;
  };
  const Case cases[] = {
      {"A||01&&&B||02", 2, {{"A", "01"}, {"B", "02"}, {"", ""}}},
      {"A||01&&&&&&B||02&&&", 2, {{"A", "01"}, {"B", "02"}, {"", ""}}},
      {"&&&A||01&B||02", 2, {{"A", "01"}, {"B", "02"}, {"", ""}}},
      {"", 0, {kEarlier}},
      {"&&&", 0, {kEarlier}},
      {"||||", 1, {kEarlier, {"", ""}}},
      {"||||&&&B||02", 2, {kEarlier, {"B", "02"}, {"", ""}}},
      // The serial text runs to the end of the entry, '|' included.
      {"A||01|B", 1, {{"A", "01|B"}, {"", ""}}},
      {"A|||01", 1, {{"A", "|01"}, {"", ""}}},
      {"A||", 1, {{"A", ""}, {"", ""}}},
      // No "||" right after the common name: no serial text, and nothing read past the entry.
      {"A", 1, {{"A", ""}, {"", ""}}},
      {"A|", 1, {{"A", ""}, {"", ""}}},
      {"A|&&&B||02", 2, {{"A", ""}, {"B", "02"}, {"", ""}}},
      {"A|x||01", 1, {{"A", ""}, {"", ""}}},
      // An empty common name: the leading "||" is skipped and the serial text is read as the name.
      {"||01&&&B||02", 2, {{"01", ""}, {"B", "02"}, {"", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EntryNode first{Wide(kEarlier.serial), Wide(kEarlier.commonName), nullptr};
    std::vector<WCHAR> buffer = Buffer(c.text);
    EXPECT_EQ(ParseEntries(buffer.data(), first), c.count);
    EXPECT_EQ(Chain(first), c.chain);
  }
}

TEST(EntryParse, ASecondParseReleasesTheNodesOfTheFirst) {
  EntryNode first;
  std::vector<WCHAR> two = Buffer("A||01&&&B||02");
  ASSERT_EQ(ParseEntries(two.data(), first), 2);

  std::vector<WCHAR> one = Buffer("C||03");
  EXPECT_EQ(ParseEntries(one.data(), first), 1);
  EXPECT_EQ(Chain(first), (std::vector<Texts>{{"C", "03"}, {"", ""}}));

  // An empty text keeps the first node's texts, but not the nodes after it.
  std::vector<WCHAR> empty = Buffer("");
  EXPECT_EQ(ParseEntries(empty.data(), first), 0);
  EXPECT_EQ(Chain(first), (std::vector<Texts>{{"C", "03"}}));
}

TEST(EntryParse, ALongListParsesAndIsReleasedWithoutRecursion) {
  constexpr int kEntries = 100000;
  WideString list;
  for (int i = 0; i < kEntries; ++i) list += Wide("Signer||0A1B&&&");

  auto first = std::make_unique<EntryNode>();
  WideString buffer = list;  // split in place, so each parse gets a fresh copy
  ASSERT_EQ(ParseEntries(buffer.data(), *first), kEntries);
  int nodes = 0;
  for (const EntryNode* node = first.get(); node != nullptr; node = node->next.get()) ++nodes;
  EXPECT_EQ(nodes, kEntries + 1);

  ReleaseChain(*first);
  EXPECT_EQ(first->next, nullptr);
  EXPECT_TRUE(first->serial.empty());
  EXPECT_TRUE(first->commonName.empty());

  // A chain dropped whole goes the same way, through the first node's destructor.
  buffer = list;
  ASSERT_EQ(ParseEntries(buffer.data(), *first), kEntries);
  first.reset();
}

}  // namespace
