/*
 * Groups the personal store's certificates by serial text in one walk, and keeps the groups of two
 * or more. The warning builds these groups anew at each call, picks those whose serial the command
 * passed in, and writes one message for each. Certificates stay in the order of the walk, which
 * lets the warning speak of the first of them.
 */
#include "shared_serials.h"

#include <algorithm>
#include <cstdio>

#include "certificate_text.h"
#include "line_text.h"
#include "personal_store.h"
#include "platform/certificate_walk.h"

namespace qlsign::tool {

std::vector<SharedSerial> SharedSerials() {
  std::vector<SharedSerial> all;
  const platform::ScopedHCERTSTORE store = OpenPersonalStore();
  if (!store) return all;
  platform::CertificateWalk walk(store.get(), platform::CertificateWalk::Step::kEnumerate);
  while (walk.Next()) {
    const std::string serial = SerialText(walk.current());
    auto found = std::find_if(all.begin(), all.end(),
                              [&](const SharedSerial& entry) { return entry.serial == serial; });
    // The insertion may move the vector's storage; taking its returned iterator keeps `found`
    // valid for the push_back below.
    if (found == all.end()) found = all.insert(all.end(), SharedSerial{serial, {}});
    found->certificates.push_back(
        {CommonName(walk.current()), CommonName(walk.current(), CERT_NAME_ISSUER_FLAG)});
  }
  // A group is complete only after the whole walk: serials A, B, A leave A with two certificates
  // and drop B.
  std::erase_if(all, [](const SharedSerial& entry) { return entry.certificates.size() < 2; });
  return all;
}

std::string SharingText(const SharedSerial& shared) {
  std::string text;
  for (const SharingCertificate& certificate : shared.certificates) {
    if (!text.empty()) text += ", ";
    text += QuotedField(certificate.commonName) + " issued by " +
            QuotedField(certificate.issuerCommonName);
  }
  return text;
}

void WarnOfSharedSerials(const std::string& command, const std::vector<std::string>& serials) {
  for (const SharedSerial& shared : SharedSerials()) {
    // The loop runs over the groups, so a serial listed twice in `serials` is still warned of
    // once.
    if (std::find(serials.begin(), serials.end(), shared.serial) == serials.end()) continue;
    std::fprintf(stderr,
                 "qlsign: %s: warning: %zu certificates have the serial text %s: %s; every "
                 "command acts on the first of them\n",
                 command.c_str(), shared.certificates.size(), LineField(shared.serial).c_str(),
                 SharingText(shared).c_str());
  }
}

}  // namespace qlsign::tool
