// Entry points of the key containers: PKCS #12 import, the serial of a container's exchange
// certificate by subject, and deletion of the containers that carry a serial.
#include "QLSignCsp.h"
#include "containers/certificate_serial_by_subject.h"
#include "containers/pfx_import.h"
#include "containers/signing_container_deletion.h"
#include "frame/barrier.h"
#include "frame/string_object.h"

using qlsign::frame::Barrier;
using qlsign::frame::TakenString;
namespace containers = qlsign::containers;

namespace {

constexpr WCHAR kEmptyText[] = {0};

// A string object always has a text; a null argument slot is read as the empty one.
const WCHAR* TextOf(const TakenString& string) noexcept {
  return string.Text() != nullptr ? string.Text() : kEmptyText;
}

}  // namespace

extern "C" {

CSP_API int32_t CSP_CALL CSP_ImportEncryptionCart(const uint8_t* pfx, int32_t pfxLen,
                                                  const CSP_WCHAR* password,
                                                  CSP_CStringW providerName) {
  // The reference the call carries is given up on every path, also when the operation throws.
  const TakenString takenProvider(providerName);
  return Barrier(0, [&] {
    const TakenString providerCopy = takenProvider.OperationCopy();
    return containers::ImportEncryptionCart(pfx, pfxLen, password, TextOf(providerCopy));
  });
}

CSP_API int32_t CSP_CALL CSP_GetCertSerialBySubject(const CSP_WCHAR* providerName,
                                                    const CSP_WCHAR* subject, CSP_WCHAR* serialOut,
                                                    int32_t serialOutChars) {
  return Barrier(-1, [&] {
    return containers::GetCertSerialBySubject(providerName, subject, serialOut, serialOutChars);
  });
}

CSP_API int32_t CSP_CALL CSP_DellSignCart(CSP_CStringW serial, CSP_CStringW providerName) {
  // The references the call carries are given up on every path, also when the operation throws.
  const TakenString takenSerial(serial);
  const TakenString takenProvider(providerName);
  return Barrier(0, [&] {
    const TakenString serialCopy = takenSerial.OperationCopy();
    const TakenString providerCopy = takenProvider.OperationCopy();
    return containers::DeleteSigningContainers(TextOf(serialCopy), TextOf(providerCopy));
  });
}

}  // extern "C"
