// Entry points of the lookups by serial text and by subject: a certificate's DER bytes, its
// subject's name text, and the exchange certificate of a subject.
#include "QLSignCsp.h"
#include "discovery/certificate_lookups.h"
#include "frame/barrier.h"

using qlsign::frame::Barrier;
namespace discovery = qlsign::discovery;

extern "C" {

CSP_API int32_t CSP_CALL CSP_GetUserCertBySerialNum(const CSP_WCHAR* serial, uint8_t* certOut,
                                                    int32_t certOutSize) {
  return Barrier(0,
                 [&] { return discovery::GetUserCertBySerialNum(serial, certOut, certOutSize); });
}

CSP_API int32_t CSP_CALL CSP_GetUserCertSubject(const CSP_WCHAR* serial, CSP_WCHAR* subjectOut,
                                                int32_t subjectOutChars) {
  return Barrier(
      -1, [&] { return discovery::GetUserCertSubject(serial, subjectOut, subjectOutChars); });
}

CSP_API int32_t CSP_CALL CSP_GetUserExchangeCertBySubject(const CSP_WCHAR* subject,
                                                          uint8_t* certOut, int32_t certOutSize) {
  return Barrier(
      -1, [&] { return discovery::GetUserExchangeCertBySubject(subject, certOut, certOutSize); });
}

}  // extern "C"
