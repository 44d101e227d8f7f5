// The demo's store step: a throw-away personal store with sample certificates, then the
// discovery exports over it.
#ifndef QLSIGN_TOOL_DEMO_STORE_H
#define QLSIGN_TOOL_DEMO_STORE_H

#include <filesystem>

namespace qlsign::tool {

// Points the platform at a folder of its own for the rest of the process, whatever
// QLSIGN_PLATFORM_DIR named, so that the demo never touches a store it did not make. The folder
// is removed when the process ends. False when no folder can be made.
bool UseThrowAwayPlatformFolder();
// That folder; empty before UseThrowAwayPlatformFolder made it.
const std::filesystem::path& ThrowAwayFolder();

// The password of the sample PKCS #12 files, as the test PKI sets it; not a secret of anyone's.
inline constexpr char kSamplePfxPassword[] = "Test-1234";

// Fills the personal store with the sample certificates and shows first, count and list.
bool ShowStoreStep();

// The library's self-test over the store as the earlier steps left it: both chains, with Anna's
// signing key imported. True when it passes.
bool ShowSelfTestStep();

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_DEMO_STORE_H
