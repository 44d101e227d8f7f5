// Certificates of the personal store that share a serial text. The library names a certificate by
// its serial text alone and acts on the first certificate that has it, in store order: when two
// issuers gave the same serial number, every later command may act on another certificate than
// the one the user picked. The commands that hand out or take a serial text warn of it.
#ifndef QLSIGN_TOOL_SHARED_SERIALS_H
#define QLSIGN_TOOL_SHARED_SERIALS_H

#include <string>
#include <vector>

namespace qlsign::tool {

struct SharingCertificate {
  std::string commonName;
  std::string issuerCommonName;
};

// A serial text and the certificates (two or more) that have it, in store order.
struct SharedSerial {
  std::string serial;
  std::vector<SharingCertificate> certificates;
};

// Every serial text that several certificates of the personal store have; none when the store
// does not open.
[[nodiscard]] std::vector<SharedSerial> SharedSerials();

// `"Anna Schmidt" issued by "Brixholt CA", "Anna Schmidt" issued by "OSMK CA"`.
[[nodiscard]] std::string SharingText(const SharedSerial& shared);

// Warns on standard error, as `command`, when several certificates have one of `serials`.
void WarnOfSharedSerials(const std::string& command, const std::vector<std::string>& serials);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_SHARED_SERIALS_H
