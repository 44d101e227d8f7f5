/*
 * Turns one decoded DER element into UTF-16 by switching on its string tag and handing the content
 * bytes to a UTF-8, big-endian or Latin-1 decoder. The decoders add to the end of the caller's
 * string, so text already there stays. Malformed input raises no error here: it becomes U+FFFD, is
 * dropped, or adds nothing.
 */
#include "names/attribute_value_text.h"

#include <openssl/asn1.h>

namespace cryptoapi {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

void AppendCodePoint(char32_t code_point, std::u16string& text) {
  // A four-byte UniversalString unit can hold values up to 0xFFFFFFFF, which the surrogate
  // arithmetic below cannot represent.
  if (code_point > 0x10FFFF) code_point = kReplacementCharacter;
  if (code_point < 0x10000) {
    text.push_back(static_cast<char16_t>(code_point));
    return;
  }
  // U+1F600 has offset 0xF600: its top bits 0x3D give 0xD83D and its low ten bits 0x200 give
  // 0xDE00.
  const char32_t offset = code_point - 0x10000;
  text.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
  text.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
}

void AppendUtf8(std::span<const BYTE> bytes, std::u16string& text) {
  while (!bytes.empty()) {
    // ASCII, nearly all of every name, stands for itself.
    if (bytes.front() < 0x80) {
      text.push_back(static_cast<char16_t>(bytes.front()));
      bytes = bytes.subspan(1);
      continue;
    }
    unsigned long code_point = 0;
    const int used = UTF8_getc(bytes.data(), static_cast<int>(bytes.size()), &code_point);
    if (used <= 0) {
      text.push_back(static_cast<char16_t>(kReplacementCharacter));
      // Skipping one byte lets decoding resume at the next possible start; a cut-off E2 82 yields
      // two replacement characters.
      bytes = bytes.subspan(1);
      continue;
    }
    AppendCodePoint(static_cast<char32_t>(code_point), text);
    bytes = bytes.subspan(static_cast<std::size_t>(used));
  }
}

// Whether every byte belongs to a well-formed UTF-8 sequence.
bool IsUtf8(std::span<const BYTE> bytes) {
  while (!bytes.empty()) {
    unsigned long code_point = 0;
    const int used = UTF8_getc(bytes.data(), static_cast<int>(bytes.size()), &code_point);
    if (used <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(used));
  }
  return true;
}

void AppendBigEndianUnits(std::span<const BYTE> bytes, std::size_t unit_size,
                          std::u16string& text) {
  // A trailing partial unit is left out: 00 41 00 in units of two gives just "A".
  for (std::size_t at = 0; at + unit_size <= bytes.size(); at += unit_size) {
    char32_t unit = 0;
    for (std::size_t i = 0; i < unit_size; ++i) unit = (unit << 8) | bytes[at + i];
    if (unit_size == 2) {
      text.push_back(static_cast<char16_t>(unit));
    } else {
      AppendCodePoint(unit, text);
    }
  }
}

void AppendLatin1(std::span<const BYTE> bytes, std::u16string& text) {
  for (const BYTE byte : bytes) text.push_back(static_cast<char16_t>(byte));
}

}  // namespace

void AppendAttributeValueText(const DerElement& value, std::u16string& text) {
  // Tag numbers name string types only in the universal class; a context-specific [12] is no
  // UTF8String.
  if (value.tag_class != V_ASN1_UNIVERSAL || value.constructed) return;
  switch (value.tag) {
    case V_ASN1_UTF8STRING:
      return AppendUtf8(value.content, text);
    case V_ASN1_BMPSTRING:
      return AppendBigEndianUnits(value.content, 2, text);
    case V_ASN1_UNIVERSALSTRING:
      return AppendBigEndianUnits(value.content, 4, text);
    case V_ASN1_T61STRING:
      // As the platform decodes it by default: many CAs put UTF-8 into T61 strings, so UTF-8
      // is tried first and 8-bit characters are the fallback.
      if (IsUtf8(value.content)) return AppendUtf8(value.content, text);
      // One bad byte turns the whole value to Latin-1: C3 A9 E9 becomes three characters, not two.
      return AppendLatin1(value.content, text);
    case V_ASN1_NUMERICSTRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_VIDEOTEXSTRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_GRAPHICSTRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_GENERALSTRING:
      return AppendLatin1(value.content, text);
    default:
      return;
  }
}

}  // namespace cryptoapi
