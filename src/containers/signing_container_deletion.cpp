#include "containers/signing_container_deletion.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "containers/container_certificate.h"
#include "containers/container_scan.h"
#include "platform/owners.h"
#include "text/serial_text.h"

namespace qlsign::containers {
namespace {

constexpr std::size_t kWorkingSerialChars = 128;

// The certificate's serial text equals `serial`. A serial text that does not fit the working
// buffer is never compared, so a cut text cannot match and delete a container.
[[nodiscard]] bool CarriesSerial(PCCERT_CONTEXT certificate, const WCHAR* serial) {
  std::array<WCHAR, kWorkingSerialChars> serialText;
  if (text::WriteSerialText(certificate, serialText.data(), serialText.size()) == nullptr) {
    return false;
  }
  return std::basic_string_view<WCHAR>(serialText.data()) == std::basic_string_view<WCHAR>(serial);
}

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
    if (certificate && CarriesSerial(certificate.get(), serial)) {
      DeleteContainer(containerName, providerName);
    }
    // Every container that carries the serial goes, not only the first.
    return ScanStep::kGoOn;
  });
  return TRUE;
}

}  // namespace qlsign::containers
