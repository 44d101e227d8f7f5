// The demo's container step: a PKCS #12 file imported into a token provider, the container's
// certificate found by subject, and the containers deleted by serial, through the exports.
#ifndef QLSIGN_TOOL_DEMO_CONTAINERS_H
#define QLSIGN_TOOL_DEMO_CONTAINERS_H

namespace qlsign::tool {

// Needs the throw-away platform folder of UseThrowAwayPlatformFolder.
bool ShowContainerStep();

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_DEMO_CONTAINERS_H
