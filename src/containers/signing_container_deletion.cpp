#include "containers/signing_container_deletion.h"

#include "containers/container_certificate.h"
#include "containers/container_scan.h"
#include "discovery/serial_match.h"
#include "platform/owners.h"

namespace qlsign::containers {
namespace {

// Its outcome is not used: a container the provider will not delete is passed over.
void DeleteContainer(const WCHAR* containerName, const WCHAR* providerName) {
  HCRYPTPROV handle = 0;
  CryptAcquireContextW(&handle, containerName, providerName, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
  const platform::ScopedHCRYPTPROV left(handle);
}

}  // namespace

BOOL DeleteSigningContainers(const WCHAR* serial, const WCHAR* providerName) {
  // Declared in reverse order of release: the last certificate goes before the scan's context.
  const ContainerScan scan(providerName);
  if (!scan.opened()) return FALSE;
  platform::ScopedPCCERT_CONTEXT certificate;
  scan.Run([&](const WCHAR* containerName) {
    certificate.reset();
    certificate = ReadContainerCertificate(containerName, providerName);
    if (certificate && discovery::CarriesSerialText(certificate.get(), serial)) {
      DeleteContainer(containerName, providerName);
    }
    // Every container that carries the serial goes, not only the first.
    return ScanStep::kGoOn;
  });
  return TRUE;
}

}  // namespace qlsign::containers
