// The demo's sample certificates and PKCS #12 files from the test PKI, embedded in qlsign at build
// time (the definitions are generated from the fixture files).
#ifndef QLSIGN_TOOL_DEMO_CERTIFICATES_H
#define QLSIGN_TOOL_DEMO_CERTIFICATES_H

#include <vector>

namespace qlsign::tool::demo_certificates {

extern const std::vector<unsigned char> kBrixholtSigning;     // Anna Schmidt's signing certificate
extern const std::vector<unsigned char> kBrixholtExchange;    // her exchange certificate
extern const std::vector<unsigned char> kOsmkSigning;         // Jürgen Müßig's, of OSMK
extern const std::vector<unsigned char> kOsmkExchange;        // his exchange certificate
extern const std::vector<unsigned char> kBrixholtCa;          // the issuer of Anna's and Bernd's
extern const std::vector<unsigned char> kOsmkCa;              // the issuer of Jürgen's
extern const std::vector<unsigned char> kBrixholtBothPfx;     // Bernd Becker's key and certificate
extern const std::vector<unsigned char> kBrixholtSigningPfx;  // Anna Schmidt's signing key

}  // namespace qlsign::tool::demo_certificates

#endif  // QLSIGN_TOOL_DEMO_CERTIFICATES_H
