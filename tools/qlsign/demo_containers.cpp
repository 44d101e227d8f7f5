#include "demo_containers.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <cryptoapi.h>
#include <cryptoapi/administration.h>

#include "demo_certificates.h"
#include "demo_store.h"
#include "library_client.h"
#include "utf16.h"

namespace qlsign::tool {

namespace {

constexpr char kSubject[] = "C=DE, O=Brixholt Trust, CN=Bernd Becker";

}  // namespace

bool ShowContainerStep() {
  const WideText token = ToUtf16(kDemoToken);
  // The one token of the demo: each new token makes a key pair of its own, which takes a while.
  if (!QLSignAddTokenProvider(reinterpret_cast<LPCWSTR>(token.c_str()), PROV_RSA_FULL,
                              kDemoTokenPin, kDemoTokenAdminPin)) {
    std::printf("containers: FAILED to make the token \"%s\"\n", kDemoToken);
    return false;
  }
  std::printf("containers: a token provider \"%s\" with the demo PIN %s (admin PIN %s)\n",
              kDemoToken, kDemoTokenPin, kDemoTokenAdminPin);
  const Bytes pfx(demo_certificates::kBrixholtBothPfx.begin(),
                  demo_certificates::kBrixholtBothPfx.end());
  // The token names each new container itself, so the same file goes in twice.
  const bool imported = ImportPfx(pfx, ToUtf16(kSamplePfxPassword), token) &&
                        ImportPfx(pfx, ToUtf16(kSamplePfxPassword), token);
  std::printf("import-pfx (twice)       %s\n", imported ? "2 containers" : "FAILED");
  const std::optional<std::string> serial = ContainerSerialBySubject(token, ToUtf16(kSubject));
  std::printf("container-serial         %s\n", serial ? serial->c_str() : "FAILED");
  const bool deleted = serial && DeleteSigningContainers(ToUtf16(*serial), token);
  const bool gone = deleted && !ContainerSerialBySubject(token, ToUtf16(kSubject));
  std::printf("delete-containers        %s\n", gone ? "both deleted" : "FAILED");
  return imported && serial && gone;
}

}  // namespace qlsign::tool
