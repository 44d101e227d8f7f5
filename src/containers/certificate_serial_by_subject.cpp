#include "containers/certificate_serial_by_subject.h"

#include <cstddef>
#include <string_view>

#include "containers/container_certificate.h"
#include "containers/container_scan.h"
#include "discovery/exchange_certificate_match.h"
#include "platform/owners.h"
#include "text/serial_text.h"

namespace qlsign::containers {
namespace {

constexpr std::int32_t kNotFound = -1;
constexpr WCHAR kEmptyText[] = {0};

// The serial text in the caller's buffer and its length; -1, the buffer untouched, when it does
// not fit there.
[[nodiscard]] std::int32_t WriteSerial(PCCERT_CONTEXT certificate, WCHAR* serialOut,
                                       std::int32_t serialOutChars) {
  if (serialOutChars <= 0) return kNotFound;
  if (text::WriteSerialText(certificate, serialOut, static_cast<std::size_t>(serialOutChars)) ==
      nullptr) {
    return kNotFound;
  }
  return static_cast<std::int32_t>(std::basic_string_view<WCHAR>(serialOut).size());
}

}  // namespace

std::int32_t GetCertSerialBySubject(const WCHAR* providerName, const WCHAR* subject,
                                    WCHAR* serialOut, std::int32_t serialOutChars) {
  if (subject == nullptr) return kNotFound;
  // The container certificate is read with an empty provider name where the scan had none.
  const WCHAR* certificateProvider = providerName != nullptr ? providerName : kEmptyText;

  // Declared in reverse order of release: the last certificate goes before the scan's context.
  const ContainerScan scan(providerName);
  platform::ScopedPCCERT_CONTEXT certificate;
  std::int32_t result = kNotFound;
  scan.Run([&](const WCHAR* containerName) {
    certificate.reset();
    certificate = ReadContainerCertificate(containerName, certificateProvider);
    if (!certificate || !discovery::IsExchangeCertificateOf(certificate.get(), subject)) {
      return ScanStep::kGoOn;
    }
    // The first match ends the scan, whether its serial text fits the caller's buffer or not.
    result = WriteSerial(certificate.get(), serialOut, serialOutChars);
    return ScanStep::kStop;
  });
  return result;
}

}  // namespace qlsign::containers
