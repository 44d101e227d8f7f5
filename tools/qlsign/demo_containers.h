// The demo's container step: a PKCS #12 file imported into a token provider, the container's
// certificate found by subject, and the containers deleted by serial, through the exports.
#ifndef QLSIGN_TOOL_DEMO_CONTAINERS_H
#define QLSIGN_TOOL_DEMO_CONTAINERS_H

namespace qlsign::tool {

// The demo's token provider, which the container step makes, and its user and admin PINs: known to
// the demo and shown, since the token holds sample keys only.
inline constexpr char kDemoToken[] = "Demo Token";
inline constexpr char kDemoTokenPin[] = "1234";
inline constexpr char kDemoTokenAdminPin[] = "12345678";

// Needs the throw-away platform folder of UseThrowAwayPlatformFolder. Makes the demo's token.
bool ShowContainerStep();

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_DEMO_CONTAINERS_H
