/*
 * Runs pairs of pattern and text through IssuerPatternAccepts. In the table a null pattern, an
 * empty one and a lone "*" accept even an empty text, while other patterns must occur in the text
 * as they stand, with "*" as an ordinary character.
 */
#include "text/issuer_pattern.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "text/text_test_support.h"

namespace {

using qlsign::test::Wide;
using qlsign::text::IssuerPatternAccepts;

TEST(IssuerPattern, AcceptsAsTheRulesSay) {
  struct Case {
    // An optional keeps the null pattern apart from the empty one.
    std::optional<std::string> pattern;  // nullopt: the null pattern
    const char* text;
    bool accepts;
  };
  const Case cases[] = {
      {std::nullopt, "C=DE, O=Brixholt, CN=Root", true},
      {std::nullopt, "", true},
      {"*", "anything", true},
      {"*", "", true},
      {"", "anything", true},
      {"", "", true},
      {"Brixholt", "C=DE, O=Brixholt, CN=Root", true},
      {"brixholt", "C=DE, O=Brixholt, CN=Root", false},  // case counts
      {"**", "a**b", true},
      {"**", "a*b*", false},
      {"*CA", "Brixholt CA", false},  // no wildcards
      {"*CA", "The *CA", true},
      {"A*", "A*B", true},
      {"Root CA", "Root", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.pattern ? "'" + *c.pattern + "'" : std::string("null")) + " in '" + c.text +
                 "'");
    // The wide copy is held in a local so that the pointer from c_str() stays valid during the
    // call.
    const auto pattern = c.pattern ? std::optional(Wide(*c.pattern)) : std::nullopt;
    EXPECT_EQ(IssuerPatternAccepts(pattern ? pattern->c_str() : nullptr, Wide(c.text)), c.accepts);
  }
}

}  // namespace
