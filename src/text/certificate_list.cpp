/*
 * Builds the list in one string that grows with each call.
 */
#include "text/certificate_list.h"

namespace qlsign::text {
namespace {

constexpr WCHAR kEntrySeparator[] = {'&', '&', '&', 0};
constexpr WCHAR kFieldSeparator[] = {'|', '|', 0};

}  // namespace

void CertificateList::Append(WideView commonName, WideView serialText) {
  // An entry leaves at least "||" behind, so only the first one finds the text empty.
  if (!text_.empty()) text_ += kEntrySeparator;
  text_ += commonName;
  text_ += kFieldSeparator;
  text_ += serialText;
}

}  // namespace qlsign::text
