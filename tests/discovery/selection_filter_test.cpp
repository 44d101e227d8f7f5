// The selection dialog's filter, called as the platform's dialog calls it, with certificate
// contexts of the fixture certificates.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/personal_store.h"
#include "discovery/selection_filter.h"
#include "discovery/selection_filter_cases.h"
#include "platform/owners.h"

namespace {

using qlsign::discovery::SelectionFilter;
using qlsign::test::kSelectionFilterCases;
using qlsign::test::kSelectionFilterStore;
using Wide = std::basic_string<WCHAR>;

std::vector<std::string> Offered(const std::optional<std::string>& pattern) {
  const Wide wide = pattern ? Wide(pattern->begin(), pattern->end()) : Wide();
  const LPARAM customData = pattern ? reinterpret_cast<LPARAM>(wide.c_str()) : 0;
  std::vector<std::string> offered;
  for (const std::string& file : kSelectionFilterStore) {
    const qlsign::test::Bytes der = qlsign::test::ReadFixture(file);
    const qlsign::platform::ScopedPCCERT_CONTEXT certificate(CertCreateCertificateContext(
        X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size())));
    EXPECT_TRUE(certificate) << file;
    if (!certificate) continue;
    // The flags and display-well words are the dialog's; the filter ignores them.
    if (SelectionFilter(certificate.get(), customData, 0x5A5A, 0xA5A5) != FALSE) {
      offered.push_back(file);
    }
  }
  return offered;
}

TEST(SelectionFilterTest, OffersWhatItsPatternRuleAdmits) {
  for (const auto& testCase : kSelectionFilterCases) {
    EXPECT_EQ(Offered(testCase.pattern), testCase.offered) << testCase.what;
  }
}

}  // namespace
