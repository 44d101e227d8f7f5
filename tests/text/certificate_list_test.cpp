/*
 * Checks two separate things: how a certificate list grows into one text, and how a key usage byte
 * sorts a certificate into signing and exchange. Entries are appended one at a time, with "||"
 * between the two parts of an entry and "&&&" between entries. The usage checks share no state
 * with the list.
 */
#include "text/certificate_list.h"

#include <gtest/gtest.h>

#include "text/key_usage.h"
#include "text/text_test_support.h"

namespace {

using qlsign::test::Wide;
using qlsign::text::CertificateList;

TEST(CertificateList, JoinsEntriesWithoutLeadingOrTrailingSeparators) {
  CertificateList none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.text(), Wide(""));

  CertificateList one;
  one.Append(Wide("A"), Wide("01"));
  EXPECT_EQ(one.text(), Wide("A||01"));

  CertificateList two;
  two.Append(Wide("A"), Wide("01"));
  two.Append(Wide("B"), Wide("02"));
  EXPECT_EQ(two.text(), Wide("A||01&&&B||02"));
}

TEST(CertificateList, AnEntryWithoutCommonNameStillCounts) {
  CertificateList list;
  // An empty first part still yields "||01", so the list is not empty and the next entry must be
  // preceded by "&&&".
  list.Append(Wide(""), Wide("01"));
  EXPECT_FALSE(list.empty());
  EXPECT_EQ(list.text(), Wide("||01"));
  list.Append(Wide(""), Wide("02"));
  EXPECT_EQ(list.text(), Wide("||01&&&||02"));
}

TEST(UsageClasses, FollowTheKeyUsageBits) {
  using qlsign::text::IsExchangeCertificate;
  using qlsign::text::IsSigningCertificate;
  struct Case {
    BYTE keyUsage;
    bool signing;
    bool exchange;
  };
  // 0x80 alone makes a signing certificate, 0x20 or 0x10 an exchange one; 0xA0 is 0x80 plus 0x20
  // and so counts as both.
  const Case cases[] = {{0x80, true, false},  {0xA0, true, true},   {0x20, false, true},
                        {0x10, false, true},  {0x40, false, false}, {0x04, false, false},
                        {0x00, false, false}, {0xFF, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.keyUsage));
    EXPECT_EQ(IsSigningCertificate(c.keyUsage), c.signing);
    EXPECT_EQ(IsExchangeCertificate(c.keyUsage), c.exchange);
  }
}

}  // namespace
