// The demo's signature step: a signing key in the software provider with its certificate in the
// personal store, the lookups from its serial text to its holder's exchange certificate, then a
// text signed, verified, a changed text refused, and the message checked by openssl when it is
// installed; the same for a bare signature.
#ifndef QLSIGN_TOOL_DEMO_SIGNATURES_H
#define QLSIGN_TOOL_DEMO_SIGNATURES_H

namespace qlsign::tool {

// Needs the throw-away platform folder of UseThrowAwayPlatformFolder.
bool ShowSignatureStep();

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_DEMO_SIGNATURES_H
