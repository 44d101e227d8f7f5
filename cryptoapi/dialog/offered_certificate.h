// One certificate as the chooser shows it: texts in UTF-8, safe to print on a terminal.
#ifndef CRYPTOAPI_DIALOG_OFFERED_CERTIFICATE_H
#define CRYPTOAPI_DIALOG_OFFERED_CERTIFICATE_H

#include <string>

#include <cryptoapi.h>

namespace cryptoapi::dialog {

struct OfferedCertificate {
  std::string subjectCommonName;
  std::string issuerCommonName;
  std::string serialText;  // most significant byte first, uppercase hex
  std::string validFrom;   // YYYY-MM-DD, UTC
  std::string validTo;
};

[[nodiscard]] OfferedCertificate DescribeCertificate(PCCERT_CONTEXT certificate);

// Wide text as UTF-8, with control characters (which could steer the terminal) shown as '?'.
[[nodiscard]] std::string PrintableUtf8(const WCHAR* text);

}  // namespace cryptoapi::dialog

#endif  // CRYPTOAPI_DIALOG_OFFERED_CERTIFICATE_H
