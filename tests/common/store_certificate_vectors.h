// The store fixtures' reference table (tests/fixtures/store/certificates.txt, written by
// make_store_fixtures.sh): what OpenSSL's command line says about each certificate there.
#ifndef QLSIGN_TESTS_COMMON_STORE_CERTIFICATE_VECTORS_H
#define QLSIGN_TESTS_COMMON_STORE_CERTIFICATE_VECTORS_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/vector_file.h"

namespace qlsign::test {

// File (below store/), Version (1 or 3), Serial (hex as openssl prints it), NotBefore and NotAfter
// (seconds since 1970), Sha1 (the fingerprint).
inline std::vector<Vector> ReadStoreCertificates() {
  return ReadVectorFile("store/certificates.txt",
                        {{"File", "Version", "Serial", "NotBefore", "NotAfter", "Sha1"}, {}});
}

// "high_serial" for high_serial.der.
inline std::string StoreCertificateCaseName(const ::testing::TestParamInfo<Vector>& info) {
  const std::string& file = info.param.Text("File");
  return CaseName(file.substr(0, file.find('.')));
}

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_COMMON_STORE_CERTIFICATE_VECTORS_H
