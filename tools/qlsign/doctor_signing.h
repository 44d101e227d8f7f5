// qlsign doctor SERIAL: why the certificate with that serial text cannot sign, from the
// platform's own error codes. The library's results carry no reason by design; here the same
// path is walked step by step through the platform, each step's code kept.
#ifndef QLSIGN_TOOL_DOCTOR_SIGNING_H
#define QLSIGN_TOOL_DOCTOR_SIGNING_H

#include <string>
#include <vector>

namespace qlsign::tool {

struct SigningDiagnosis {
  // What was found on the way: the certificate, its key provider info, the provider, the key.
  std::vector<std::string> facts;
  // "can sign" (perhaps after a PIN), or "cannot sign: REASON (CODE 0xXXXXXXXX); next: WHAT".
  std::string verdict;
  bool canSign = false;
};

[[nodiscard]] SigningDiagnosis DiagnoseSigning(const std::string& serial);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_DOCTOR_SIGNING_H
