// Entry points of the signatures: PKCS #7 signed messages and bare RSA signatures, made with the
// key of a personal-store certificate named by its serial text, and their verification.
#include "QLSignCsp.h"
#include "frame/barrier.h"
#include "signatures/bare_signing.h"
#include "signatures/bare_verification.h"
#include "signatures/pkcs7_signing.h"
#include "signatures/pkcs7_verification.h"

using qlsign::frame::Barrier;
namespace signatures = qlsign::signatures;

extern "C" {

CSP_API int32_t CSP_CALL CSP_SignPKCS7ForSerialNum(const CSP_WCHAR* serial, const uint8_t* data,
                                                   int32_t dataLen, uint8_t* signedOut,
                                                   int32_t signedOutSize) {
  return Barrier(0, [&] {
    return signatures::SignPKCS7ForSerialNum(serial, data, dataLen, signedOut, signedOutSize);
  });
}

CSP_API int32_t CSP_CALL CSP_CSPVerifySignPKCS7(const uint8_t* expected, int32_t expectedLen,
                                                const uint8_t* signedMessage,
                                                int32_t signedMessageLen) {
  return Barrier(0, [&] {
    return signatures::CSPVerifySignPKCS7(expected, expectedLen, signedMessage, signedMessageLen);
  });
}

CSP_API int32_t CSP_CALL CSP_BareSignData(const CSP_WCHAR* serial, const uint8_t* data,
                                          int32_t dataLen, uint8_t* signatureOut,
                                          int32_t signatureOutSize) {
  return Barrier(0, [&] {
    return signatures::BareSignData(serial, data, dataLen, signatureOut, signatureOutSize);
  });
}

CSP_API int32_t CSP_CALL CSP_VerifyBareSignData(const uint8_t* certificate, int32_t certificateLen,
                                                const uint8_t* data, int32_t dataLen,
                                                const uint8_t* signature, int32_t signatureLen) {
  // The signature is reversed in place, as callers expect; the declaration's const does not hold.
  return Barrier(0, [&] {
    return signatures::VerifyBareSignData(certificate, certificateLen, data, dataLen,
                                          const_cast<uint8_t*>(signature), signatureLen);
  });
}

}  // extern "C"
