// Which certificates the selection dialog's filter offers, for a store of fixture certificates
// with and without the digital-signature usage, with asterisks in names, and with an issuer name
// far longer than 511 characters.
#ifndef QLSIGN_TESTS_DISCOVERY_SELECTION_FILTER_CASES_H
#define QLSIGN_TESTS_DISCOVERY_SELECTION_FILTER_CASES_H

#include <optional>
#include <string>
#include <vector>

namespace qlsign::test {

// Fixture files, in the order they go into the store.
inline const std::vector<std::string> kSelectionFilterStore = {
    "pki/brixholt-sign-anna.cer",     // signing; subject CN=Anna Schmidt, issuer Brixholt
    "pki/brixholt-xchg-anna.cer",     // exchange only, same subject
    "pki/brixholt-nonrep-clara.cer",  // non-repudiation only
    "pki/brixholt-noku-dora.cer",     // no key usage
    "pki/osmk-sign-greta.cer",        // signing, issuer OSMK
    "pki/langwort-sign-hanna.cer",    // signing; "Farwick" only after 511 issuer characters
    "dialog/star-issuer-sign.der",    // signing; issuer O=Star*Trust
    "dialog/star-subject-sign.der",   // signing; subject CN=Kai*Star
    "dialog/star-subject-noku.der",   // no key usage; subject CN=Lea*Star
};

struct SelectionFilterCase {
  const char* what;
  std::optional<std::string> pattern;  // ASCII
  std::vector<std::string> offered;    // files of kSelectionFilterStore, in its order
};

inline const std::vector<std::string> kAllSigning = {
    "pki/brixholt-sign-anna.cer", "pki/osmk-sign-greta.cer", "pki/langwort-sign-hanna.cer",
    "dialog/star-issuer-sign.der", "dialog/star-subject-sign.der"};

inline const std::vector<SelectionFilterCase> kSelectionFilterCases = {
    {"null pattern: every signing certificate", std::nullopt, kAllSigning},
    {"empty pattern: every signing certificate", "", kAllSigning},
    {"\"*\" is a literal asterisk, in issuer or subject",
     "*",
     {"dialog/star-issuer-sign.der", "dialog/star-subject-sign.der"}},
    {"a match in the subject alone is enough", "Anna Schmidt", {"pki/brixholt-sign-anna.cer"}},
    {"a match in the issuer", "OSMK", {"pki/osmk-sign-greta.cer"}},
    {"the issuer name text is searched far beyond 511 characters",
     "Farwick",
     {"pki/langwort-sign-hanna.cer"}},
    {"case matters", "anna schmidt", {}},
    {"no key usage is never offered", "Dora Lenz", {}},
    {"no key usage is never offered, asterisk or not", "Lea*Star", {}},
    {"non-repudiation alone is never offered", "Clara", {}},
};

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_DISCOVERY_SELECTION_FILTER_CASES_H
