// The demo's token step: a PKCS #12 file imported into the demo's token with its certificate
// into the personal store, the token's PIN refused when wrong and accepted when right through
// the export, then a PKCS #7 message signed with the token's key and verified.
#ifndef QLSIGN_TOOL_DEMO_TOKEN_H
#define QLSIGN_TOOL_DEMO_TOKEN_H

namespace qlsign::tool {

// Needs the token that ShowContainerStep makes. No other step puts its certificate (Bernd
// Becker's) into the store, so its serial text names that one alone.
bool ShowTokenStep();

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_DEMO_TOKEN_H
