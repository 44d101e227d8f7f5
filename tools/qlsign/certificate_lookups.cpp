#include "certificate_lookups.h"

#include <cstdint>
#include <limits>

#include "QLSignCsp.h"

namespace qlsign::tool {
namespace {

// The subject name texts of the lookups have room for 512 characters with the terminator; the
// exchange lookup forms its texts so, and a subject cut to them still finds its certificate.
constexpr int32_t kSubjectChars = 512;
// Another process may change the store between the size query and the copy.
constexpr int kAttempts = 3;

// The lookups copy the first min(size - 1, L) bytes and report L: a size of 1 asks for L alone,
// and L + 1 brings the whole certificate. Results below 1 are the lookup's "not found".
template <class Lookup>
std::optional<Bytes> WholeCertificate(Lookup lookup) {
  uint8_t probe = 0;
  int32_t length = lookup(&probe, 1);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (length < 1 || length == std::numeric_limits<int32_t>::max()) return std::nullopt;
    Bytes der(static_cast<size_t>(length) + 1);
    const int32_t copied = lookup(der.data(), length + 1);
    if (copied == length) {
      der.resize(static_cast<size_t>(length));
      return der;
    }
    length = copied;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Bytes> CertificateBySerial(const WideText& serial) {
  return WholeCertificate([&](uint8_t* out, int32_t size) {
    return CSP_GetUserCertBySerialNum(serial.c_str(), out, size);
  });
}

std::optional<WideText> SubjectBySerial(const WideText& serial) {
  CSP_WCHAR subject[kSubjectChars] = {};
  const int32_t length = CSP_GetUserCertSubject(serial.c_str(), subject, kSubjectChars);
  if (length < 1 || length >= kSubjectChars) return std::nullopt;
  return WideText(subject, static_cast<size_t>(length));
}

std::optional<Bytes> ExchangeCertificateBySubject(const WideText& subject) {
  return WholeCertificate([&](uint8_t* out, int32_t size) {
    return CSP_GetUserExchangeCertBySubject(subject.c_str(), out, size);
  });
}

}  // namespace qlsign::tool
