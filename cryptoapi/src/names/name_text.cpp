#include "names/name_text.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "names/attribute_types.h"
#include "names/attribute_value_text.h"
#include "cryptoapi/certificate_services.h"

namespace cryptoapi {

namespace {

// Room for the name texts met in practice, so that forming one allocates once.
constexpr std::size_t kUsualNameChars = 256;

// The string type proper; the CERT_NAME_STR_*_FLAG bits lie above it.
constexpr DWORD kStrTypeMask = 0x0000FFFF;

// The characters that make the platform enclose a value in double quotes: , + = " \n < > # ;
// (a switch, as every character of every value is tested).
bool IsQuotedCharacter(char16_t character) {
  switch (character) {
    case u',':
    case u'+':
    case u'=':
    case u'"':
    case u'\n':
    case u'<':
    case u'>':
    case u'#':
    case u';':
      return true;
    default:
      return false;
  }
}

bool IsWhiteSpace(char16_t character) {
  return character == u' ' || (character >= u'\t' && character <= u'\r');
}

// Quoted when the value contains a quoted character or begins or ends with white space.
bool NeedsQuotes(std::u16string_view value) {
  if (value.empty()) return false;
  return IsWhiteSpace(value.front()) || IsWhiteSpace(value.back()) ||
         std::any_of(value.begin(), value.end(), IsQuotedCharacter);
}

void AppendAscii(std::string_view ascii, std::u16string& text) {
  for (const char character : ascii) text.push_back(static_cast<char16_t>(character));
}

// Appends the attribute's value, in double quotes where `quoting` and the value ask for them. The
// value is written in place and quoted afterwards, which is rare.
void AppendValue(const NameAttribute& attribute, bool quoting, std::u16string& text) {
  const std::size_t start = text.size();
  AppendAttributeValueText(attribute.value, text);
  if (!quoting || !NeedsQuotes(std::u16string_view(text).substr(start))) return;
  const std::u16string value = text.substr(start);
  text.resize(start);
  text.push_back(u'"');
  for (const char16_t character : value) {
    if (character == u'"') text.push_back(u'"');  // a quote inside quotes is doubled
    text.push_back(character);
  }
  text.push_back(u'"');
}

// "CN=", "OID.1.2.3=", "2.5.4.3=" or nothing, as the string type asks.
void AppendKey(const NameAttribute& attribute, DWORD str_type, std::u16string& text) {
  const DWORD type = str_type & kStrTypeMask;
  if (type != CERT_X500_NAME_STR && type != CERT_OID_NAME_STR) return;
  if (const char* common = CommonKeyName(attribute.type);
      common != nullptr && type == CERT_X500_NAME_STR) {
    AppendAscii(common, text);
    text.push_back(u'=');
    return;
  }
  const AttributeType attribute_type(attribute.type);
  if (type == CERT_X500_NAME_STR && attribute_type.key_name() != nullptr) {
    AppendAscii(attribute_type.key_name(), text);
  } else {
    if (type == CERT_X500_NAME_STR) AppendAscii("OID.", text);
    AppendAscii(attribute_type.Dotted(), text);
  }
  text.push_back(u'=');
}

std::u16string_view RdnSeparator(DWORD str_type) {
  if ((str_type & CERT_NAME_STR_SEMICOLON_FLAG) != 0) return u"; ";
  if ((str_type & CERT_NAME_STR_CRLF_FLAG) != 0) return u"\r\n";
  return u", ";
}

std::u16string_view AttributeSeparator(DWORD str_type) {
  return (str_type & CERT_NAME_STR_NO_PLUS_FLAG) != 0 ? u" " : u" + ";
}

}  // namespace

std::u16string AttributeValueText(const NameAttribute& attribute) {
  std::u16string text;
  AppendAttributeValueText(attribute.value, text);
  return text;
}

std::u16string NameText(const X500Name& name, DWORD str_type) {
  const std::vector<NameAttribute>& attributes = name.attributes();
  const std::vector<RelativeName>& relative_names = name.relative_names();
  const bool reverse = (str_type & CERT_NAME_STR_REVERSE_FLAG) != 0;
  const bool quoting = (str_type & CERT_NAME_STR_NO_QUOTING_FLAG) == 0;
  std::u16string text;
  text.reserve(kUsualNameChars);
  // Relative names in encoded order or its reverse, the attributes of one always in encoded
  // order. An empty relative name still has its separators.
  for (std::size_t index = 0; index < relative_names.size(); ++index) {
    const RelativeName& relative_name =
        relative_names[reverse ? relative_names.size() - 1 - index : index];
    if (index != 0) text.append(RdnSeparator(str_type));
    for (std::size_t at = relative_name.first; at < relative_name.last; ++at) {
      if (at != relative_name.first) text.append(AttributeSeparator(str_type));
      AppendKey(attributes[at], str_type, text);
      AppendValue(attributes[at], quoting, text);
    }
  }
  return text;
}

}  // namespace cryptoapi
