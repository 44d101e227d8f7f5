#include "certificate_text.h"

#include "utf16.h"

namespace qlsign::tool {

namespace {

constexpr char kCommonNameOid[] = "2.5.4.3";
constexpr DWORD kNameChars = 260;

}  // namespace

std::string SerialText(PCCERT_CONTEXT certificate) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // The platform keeps the serial number least significant byte first.
  const CRYPT_INTEGER_BLOB& serial = certificate->pCertInfo->SerialNumber;
  std::string text;
  for (DWORD held = serial.cbData; held-- > 0;) {
    text += kDigits[serial.pbData[held] >> 4];
    text += kDigits[serial.pbData[held] & 0x0F];
  }
  return text;
}

std::string CommonName(PCCERT_CONTEXT certificate, DWORD flags) {
  WCHAR name[kNameChars] = {};
  // The platform takes the OID through a pointer to non-const; it only reads it.
  CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, flags, const_cast<char*>(kCommonNameOid),
                     name, kNameChars);
  return ToUtf8(reinterpret_cast<const CSP_WCHAR*>(name));
}

}  // namespace qlsign::tool
