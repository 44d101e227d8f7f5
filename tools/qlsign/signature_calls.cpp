#include "signature_calls.h"

#include <cstdint>
#include <limits>

#include "QLSignCsp.h"

namespace qlsign::tool {
namespace {

// Another process may change the store between the size query and the signing call.
constexpr int kAttempts = 3;

bool FitsAnInt(const Bytes& bytes) {
  return bytes.size() <= static_cast<size_t>(std::numeric_limits<int32_t>::max());
}

int32_t SizeOf(const Bytes& bytes) {
  return static_cast<int32_t>(bytes.size());
}

}  // namespace

std::optional<Bytes> SignPkcs7(const WideText& serial, const Bytes& data) {
  if (data.size() > kMostSignedData) return std::nullopt;
  const auto sign = [&](uint8_t* out, int32_t size) {
    return CSP_SignPKCS7ForSerialNum(serial.c_str(), BytesOrEmpty(data), SizeOf(data), out, size);
  };
  // A size of 0 asks for the message's size + 1, the least the call accepts.
  uint8_t probe = 0;
  int32_t needed = sign(&probe, 0);
  for (int attempt = 0; attempt < kAttempts && needed > 1; ++attempt) {
    Bytes message(static_cast<size_t>(needed));
    const int32_t written = sign(message.data(), needed);
    if (written < 1) return std::nullopt;
    if (written < needed) {
      message.resize(static_cast<size_t>(written));
      return message;
    }
    needed = written;  // too small after all: the message grew
  }
  return std::nullopt;
}

bool VerifyPkcs7(const Bytes& message, const Bytes& expected) {
  if (!FitsAnInt(message) || !FitsAnInt(expected)) return false;
  return CSP_CSPVerifySignPKCS7(BytesOrEmpty(expected), SizeOf(expected), BytesOrEmpty(message),
                                SizeOf(message)) == 1;
}

std::optional<Bytes> BareSign(const WideText& serial, const Bytes& data) {
  if (!FitsAnInt(data)) return std::nullopt;
  const auto sign = [&](uint8_t* out, int32_t size) {
    return CSP_BareSignData(serial.c_str(), BytesOrEmpty(data), SizeOf(data), out, size);
  };
  // Without a buffer the call reports the signature's length, the key's modulus length.
  const int32_t length = sign(nullptr, 0);
  if (length < 1) return std::nullopt;
  Bytes signature(static_cast<size_t>(length));
  const int32_t written = sign(signature.data(), length);
  if (written < 1 || written > length) return std::nullopt;
  signature.resize(static_cast<size_t>(written));
  return signature;
}

bool BareVerify(const Bytes& certificate, const Bytes& data, const Bytes& signature) {
  if (signature.empty() || !FitsAnInt(certificate) || !FitsAnInt(data) || !FitsAnInt(signature)) {
    return false;
  }
  // The call reverses the signature in place, into the provider's byte order: it gets a copy.
  Bytes reversible = signature;
  return CSP_VerifyBareSignData(BytesOrEmpty(certificate), SizeOf(certificate), BytesOrEmpty(data),
                                SizeOf(data), reversible.data(), SizeOf(reversible)) == 1;
}

}  // namespace qlsign::tool
