/*
 * Turns one certificate into the strings the chooser prints. DescribeCertificate is the entry
 * point: it takes both names through CommonName, which asks for the size, then fetches, then hands
 * the wide text to PrintableUtf8. That joins surrogate pairs and passes each code point to
 * AppendUtf8, the one place where control characters are replaced. Serial and dates need no such
 * filter, as SerialText and Day write only digits, A to F and hyphens. Nothing is shared between
 * calls.
 */
#include "offered_certificate.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace cryptoapi::dialog {
namespace {

constexpr char kCommonNameOid[] = "2.5.4.3";

// Appends one code point as one to four bytes. U+00E9 takes the two-byte branch: 0xE9 >> 6 is 3,
// giving 0xC3, and 0xE9 & 0x3F is 0x29, giving 0xA9.
void AppendUtf8(std::string& out, char32_t code_point) {
  // The range 0x80 to 0x9F counts as control too, since some terminals obey U+009B as the start of
  // an escape sequence.
  if (code_point < 0x20 || code_point == 0x7F || (code_point >= 0x80 && code_point < 0xA0)) {
    out.push_back('?');
  } else if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The common name of the subject or (CERT_NAME_ISSUER_FLAG) the issuer; empty when it has none.
std::string CommonName(PCCERT_CONTEXT certificate, DWORD which) {
  const DWORD chars =
      CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, which, kCommonNameOid, nullptr, 0);
  // The count includes the terminating null, so 1 means an empty name or no such attribute.
  if (chars <= 1) return {};
  std::vector<WCHAR> name(chars);
  CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, which, kCommonNameOid, name.data(), chars);
  return PrintableUtf8(name.data());
}

std::string SerialText(const CRYPT_INTEGER_BLOB& serial) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Held least significant byte first.
  for (DWORD held = serial.cbData; held-- > 0;) {
    // Walking down from the last byte, held bytes F6 D4 00 give "00D4F6": a leading zero byte
    // stays in the text.
    text.push_back(kDigits[serial.pbData[held] >> 4]);
    text.push_back(kDigits[serial.pbData[held] & 0x0F]);
  }
  return text;
}

// The UTC day of a FILETIME (100-nanosecond ticks since 1601-01-01).
std::string Day(const FILETIME& time) {
  constexpr std::int64_t kTicksPerSecond = 10'000'000;
  constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
  // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
  const std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  // The quotient becomes signed before the subtraction, so times before 1970 come out negative.
  // The floor below then rounds them down: -3600 seconds falls on 1969-12-31, not 1970-01-01.
  const std::chrono::sys_seconds instant{std::chrono::seconds(
      static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970)};
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(instant)};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return text;
}

}  // namespace

std::string PrintableUtf8(const WCHAR* text) {
  std::string out;
  for (const WCHAR* unit = text; *unit != 0; ++unit) {
    char32_t code_point = *unit;
    if (IsHighSurrogate(*unit) && IsLowSurrogate(unit[1])) {
      // D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Reading unit[1] stays in
      // bounds, because a high surrogate is not the terminator, so at worst unit[1] is.
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (unit[1] - 0xDC00);
      ++unit;
    } else if (IsHighSurrogate(*unit) || IsLowSurrogate(*unit)) {
      code_point = 0xFFFD;  // a lone surrogate
    }
    AppendUtf8(out, code_point);
  }
  return out;
}

// The result owns copies of all its texts, so it may outlive the context, which must not be null
// here.
OfferedCertificate DescribeCertificate(PCCERT_CONTEXT certificate) {
  const CERT_INFO& info = *certificate->pCertInfo;
  return OfferedCertificate{
      .subjectCommonName = CommonName(certificate, 0),
      .issuerCommonName = CommonName(certificate, CERT_NAME_ISSUER_FLAG),
      .serialText = SerialText(info.SerialNumber),
      .validFrom = Day(info.NotBefore),
      .validTo = Day(info.NotAfter),
  };
}

}  // namespace cryptoapi::dialog
