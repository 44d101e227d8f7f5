#include "certificates/certificate_decoder.h"

#include <cstdint>
#include <ctime>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include "cryptoapi/error_codes.h"
#include "openssl/der_reader.h"
#include "openssl/openssl_owners.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

constexpr int kUniversal = V_ASN1_UNIVERSAL;
constexpr int kContext = V_ASN1_CONTEXT_SPECIFIC;
constexpr int kVersionTag = 0;
constexpr int kIssuerUniqueIdTag = 1;
constexpr int kSubjectUniqueIdTag = 2;
constexpr int kExtensionsTag = 3;

// FILETIME counts 100-nanosecond intervals since 1601-01-01 UTC.
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr std::int64_t kFileTimeTicksPerSecond = 10000000;

constexpr std::size_t kUsualObjectIdText = 64;

// Fails with `code` unless `condition` holds, dropping what OpenSSL queued about the failure:
// the platform's calls report by error code, and nothing stale may reach a later call.
void RequireDecoded(bool condition, DWORD code) {
  if (condition) return;
  ERR_clear_error();
  throw PlatformError(code);
}

// The dotted text of an OBJECT IDENTIFIER element, through OpenSSL: for arcs too wide for the
// quick path below.
std::string ObjectIdTextOfOpenSsl(const DerElement& element) {
  const unsigned char* cursor = element.whole.data();
  const AsnObjectPtr object(
      d2i_ASN1_OBJECT(nullptr, &cursor, static_cast<long>(element.whole.size())));
  RequireDecoded(object.get() != nullptr, CRYPT_E_ASN1_CORRUPT);
  // Room for every identifier met in practice; longer ones take a second call.
  std::string text(kUsualObjectIdText, '\0');
  const int length =
      OBJ_obj2txt(text.data(), static_cast<int>(text.size()), object.get(), /*no_name=*/1);
  RequireDecoded(length > 0, CRYPT_E_ASN1_CORRUPT);
  if (static_cast<std::size_t>(length) >= text.size()) {
    text.assign(static_cast<std::size_t>(length) + 1, '\0');
    Require(OBJ_obj2txt(text.data(), length + 1, object.get(), /*no_name=*/1) == length,
            CRYPT_E_ASN1_CORRUPT);
  }
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// The dotted text of an OBJECT IDENTIFIER element (X.690 8.19): base-128 arcs, the first two
// packed into one. Every certificate carries several, so they are read here directly rather than
// through OpenSSL's object table; arcs wider than 56 bits go to OpenSSL.
std::string ObjectIdText(const DerElement& element) {
  const std::span<const BYTE> content = element.content;
  RequireDecoded(!content.empty() && (content.back() & 0x80) == 0, CRYPT_E_ASN1_CORRUPT);
  std::string text;
  text.reserve(kUsualObjectIdText);
  std::uint64_t arc = 0;
  bool first = true;
  bool arc_started = false;
  for (const BYTE octet : content) {
    // A subidentifier in its shortest form never starts with 0x80.
    RequireDecoded(arc_started || octet != 0x80, CRYPT_E_ASN1_CORRUPT);
    if (arc >> 56 != 0) return ObjectIdTextOfOpenSsl(element);
    arc = (arc << 7) | (octet & 0x7F);
    arc_started = (octet & 0x80) != 0;
    if (arc_started) continue;
    if (first) {
      const std::uint64_t top = arc < 40 ? 0 : arc < 80 ? 1 : 2;
      text += static_cast<char>('0' + top);
      arc -= 40 * top;
      first = false;
    }
    text += '.';
    text += std::to_string(arc);
    arc = 0;
  }
  return text;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// A UTCTime or GeneralizedTime element as FILETIME.
FILETIME FileTimeOf(const DerElement& element) {
  Require(element.tag_class == kUniversal &&
              (element.tag == V_ASN1_UTCTIME || element.tag == V_ASN1_GENERALIZEDTIME),
          CRYPT_E_ASN1_BADTAG);
  // OpenSSL reads the time's text where it is, through a string that borrows it.
  ASN1_TIME time{};
  time.type = element.tag;
  time.length = static_cast<int>(element.content.size());
  time.data = const_cast<unsigned char*>(element.content.data());
  std::tm fields{};
  RequireDecoded(ASN1_TIME_to_tm(&time, &fields) == 1, CRYPT_E_ASN1_CORRUPT);
  const std::int64_t days =
      DaysFromCivil(fields.tm_year + 1900LL, static_cast<unsigned>(fields.tm_mon + 1),
                    static_cast<unsigned>(fields.tm_mday));
  const std::int64_t seconds =
      days * 86400 + fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
  // FILETIME begins in 1601; a certificate dated before has no such time.
  Require(seconds >= -kSecondsFrom1601To1970, CRYPT_E_ASN1_CORRUPT);
  const auto ticks =
      static_cast<std::uint64_t>((seconds + kSecondsFrom1601To1970) * kFileTimeTicksPerSecond);
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// A small non-negative INTEGER, as the version field holds.
DWORD SmallInteger(const DerElement& element) {
  Require(!element.content.empty() && element.content.size() <= sizeof(DWORD) &&
              (element.content[0] & 0x80) == 0,
          CRYPT_E_ASN1_CORRUPT);
  DWORD value = 0;
  for (const BYTE byte : element.content) value = (value << 8) | byte;
  return value;
}

// A BIT STRING's content: the count of unused bits, then the bits.
CRYPT_BIT_BLOB BitBlobOf(const DerElement& element) {
  Require(!element.content.empty() && element.content[0] < 8, CRYPT_E_ASN1_CORRUPT);
  return CRYPT_BIT_BLOB{
      .cbData = static_cast<DWORD>(element.content.size() - 1),
      .pbData = const_cast<BYTE*>(element.content.data() + 1),
      .cUnusedBits = element.content[0],
  };
}

CRYPT_DATA_BLOB BlobOf(std::span<const BYTE> bytes) {
  return CRYPT_DATA_BLOB{static_cast<DWORD>(bytes.size()), const_cast<BYTE*>(bytes.data())};
}

// An AlgorithmIdentifier: the identifier's text and the parameters as encoded (empty if absent).
std::string ReadAlgorithm(const DerElement& element, std::span<const BYTE>* parameters) {
  DerReader fields(element.content);
  std::string oid = ObjectIdText(fields.Expect(V_ASN1_OBJECT, kUniversal));
  if (!fields.AtEnd()) {
    const DerElement value = fields.Next();
    if (parameters != nullptr) *parameters = value.whole;
  }
  fields.ExpectEnd();
  return oid;
}

}  // namespace

SharedBytes SharedBytes::Copy(std::span<const BYTE> bytes) {
  auto owner = std::make_shared<const std::vector<BYTE>>(bytes.begin(), bytes.end());
  const std::span<const BYTE> view(owner->data(), owner->size());
  return SharedBytes{std::move(owner), view};
}

std::size_t CertificateLength(std::span<const BYTE> bytes) {
  return DerReader(bytes).Expect(V_ASN1_SEQUENCE, kUniversal).whole.size();
}

DecodedCertificate::DecodedCertificate(SharedBytes der) : der_(std::move(der)) {
  DerReader outer(der_.bytes);
  const DerElement certificate = outer.Expect(V_ASN1_SEQUENCE, kUniversal);
  der_.bytes = certificate.whole;
  DerReader parts(certificate.content);
  const DerElement tbs = parts.Expect(V_ASN1_SEQUENCE, kUniversal);
  const DerElement signature_algorithm = parts.Expect(V_ASN1_SEQUENCE, kUniversal);
  (void)ReadAlgorithm(signature_algorithm, nullptr);
  (void)BitBlobOf(parts.Expect(V_ASN1_BIT_STRING, kUniversal));
  parts.ExpectEnd();
  ReadTbsCertificate(tbs.content);
  Link();
}

void DecodedCertificate::ReadTbsCertificate(std::span<const BYTE> tbs) {
  DerReader fields(tbs);
  if (const auto version = fields.NextIf(kVersionTag, kContext)) {
    DerReader inner(version->content);
    info_.dwVersion = SmallInteger(inner.Expect(V_ASN1_INTEGER, kUniversal));
    inner.ExpectEnd();
  }
  const DerElement serial = fields.Expect(V_ASN1_INTEGER, kUniversal);
  Require(!serial.content.empty(), CRYPT_E_ASN1_CORRUPT);
  serial_.assign(serial.content.rbegin(), serial.content.rend());
  signature_oid_ =
      ReadAlgorithm(fields.Expect(V_ASN1_SEQUENCE, kUniversal), &signature_parameters_);
  info_.Issuer = BlobOf(fields.Expect(V_ASN1_SEQUENCE, kUniversal).whole);
  DerReader validity(fields.Expect(V_ASN1_SEQUENCE, kUniversal).content);
  info_.NotBefore = FileTimeOf(validity.Next());
  info_.NotAfter = FileTimeOf(validity.Next());
  validity.ExpectEnd();
  info_.Subject = BlobOf(fields.Expect(V_ASN1_SEQUENCE, kUniversal).whole);
  ReadPublicKeyInfo(fields.Expect(V_ASN1_SEQUENCE, kUniversal).content);
  if (const auto id = fields.NextIf(kIssuerUniqueIdTag, kContext)) {
    info_.IssuerUniqueId = BitBlobOf(*id);
  }
  if (const auto id = fields.NextIf(kSubjectUniqueIdTag, kContext)) {
    info_.SubjectUniqueId = BitBlobOf(*id);
  }
  if (const auto extensions = fields.NextIf(kExtensionsTag, kContext)) {
    DerReader inner(extensions->content);
    ReadExtensions(inner.Expect(V_ASN1_SEQUENCE, kUniversal).content);
    inner.ExpectEnd();
  }
  fields.ExpectEnd();
}

void DecodedCertificate::ReadPublicKeyInfo(std::span<const BYTE> content) {
  DerReader fields(content);
  key_oid_ = ReadAlgorithm(fields.Expect(V_ASN1_SEQUENCE, kUniversal), &key_parameters_);
  info_.SubjectPublicKeyInfo.PublicKey = BitBlobOf(fields.Expect(V_ASN1_BIT_STRING, kUniversal));
  fields.ExpectEnd();
}

void DecodedCertificate::ReadExtensions(std::span<const BYTE> content) {
  DerReader list(content);
  while (!list.AtEnd()) {
    DerReader fields(list.Expect(V_ASN1_SEQUENCE, kUniversal).content);
    Extension extension;
    extension.oid = ObjectIdText(fields.Expect(V_ASN1_OBJECT, kUniversal));
    if (const auto critical = fields.NextIf(V_ASN1_BOOLEAN, kUniversal)) {
      Require(critical->content.size() == 1, CRYPT_E_ASN1_CORRUPT);
      extension.critical = critical->content[0] != 0;
    }
    extension.value = fields.Expect(V_ASN1_OCTET_STRING, kUniversal).content;
    fields.ExpectEnd();
    extension_fields_.push_back(std::move(extension));
  }
}

void DecodedCertificate::Link() {
  info_.SerialNumber = BlobOf(serial_);
  info_.SignatureAlgorithm.pszObjId = signature_oid_.data();
  info_.SignatureAlgorithm.Parameters = BlobOf(signature_parameters_);
  info_.SubjectPublicKeyInfo.Algorithm.pszObjId = key_oid_.data();
  info_.SubjectPublicKeyInfo.Algorithm.Parameters = BlobOf(key_parameters_);
  extensions_.reserve(extension_fields_.size());
  for (Extension& field : extension_fields_) {
    extensions_.push_back(CERT_EXTENSION{
        .pszObjId = field.oid.data(),
        .fCritical = field.critical ? TRUE : FALSE,
        .Value = BlobOf(field.value),
    });
  }
  info_.cExtension = static_cast<DWORD>(extensions_.size());
  info_.rgExtension = extensions_.empty() ? nullptr : extensions_.data();
}

}  // namespace cryptoapi
