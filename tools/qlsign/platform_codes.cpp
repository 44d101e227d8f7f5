#include "platform_codes.h"

#include <cstdio>

namespace qlsign::tool {
namespace {

// name points to a string literal, so an entry owns nothing.
struct NamedCode {
  uint32_t code;
  const char* name;
};

constexpr NamedCode kNames[] = {
    {0x00000002, "ERROR_FILE_NOT_FOUND"},
    {0x00000005, "ERROR_ACCESS_DENIED"},
    {0x0000000D, "ERROR_INVALID_DATA"},
    {0x00000103, "ERROR_NO_MORE_ITEMS"},
    {0x80070005, "E_ACCESSDENIED"},
    {0x80090003, "NTE_BAD_KEY"},
    {kNteBadSignature, "NTE_BAD_SIGNATURE"},
    {0x8009000B, "NTE_BAD_KEY_STATE"},
    {kNteNoKey, "NTE_NO_KEY"},
    {0x80090010, "NTE_PERM"},
    {0x80090014, "NTE_BAD_PROV_TYPE"},
    {kNteBadKeyset, "NTE_BAD_KEYSET"},
    {0x80090017, "NTE_PROV_TYPE_NOT_DEF"},
    {kNteKeysetNotDef, "NTE_KEYSET_NOT_DEF"},
    {kNteKeysetEntryBad, "NTE_KEYSET_ENTRY_BAD"},
    {0x80090020, "NTE_FAIL"},
    {kNteSilentContext, "NTE_SILENT_CONTEXT"},
    {0x80092003, "CRYPT_E_FILE_ERROR"},
    {kCryptENotFound, "CRYPT_E_NOT_FOUND"},
    {kCryptENoKeyProperty, "CRYPT_E_NO_KEY_PROPERTY"},
    {0x80091004, "CRYPT_E_INVALID_MSG_TYPE"},
    {0x80092002, "CRYPT_E_BAD_ENCODE"},
    {0x8009200A, "CRYPT_E_UNEXPECTED_MSG_TYPE"},
    {0x80093100, "CRYPT_E_ASN1_ERROR"},
    {0x80093102, "CRYPT_E_ASN1_EOD"},
    {0x80093103, "CRYPT_E_ASN1_CORRUPT"},
    {0x8009310B, "CRYPT_E_ASN1_BADTAG"},
    {kScardWChvBlocked, "SCARD_W_CHV_BLOCKED"},
    {kScardWCancelledByUser, "SCARD_W_CANCELLED_BY_USER"},
    {kScardWCardNotAuthenticated, "SCARD_W_CARD_NOT_AUTHENTICATED"},
};

}  // namespace

std::string CodeText(uint32_t code) {
  char hex[16];
  // "0x" and eight digits take 10 characters plus the terminating null, which fits in 16.
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  for (const NamedCode& named : kNames) {
    // For example, 5 becomes "ERROR_ACCESS_DENIED 0x00000005".
    if (named.code == code) return std::string(named.name) + " " + hex;
  }
  return hex;
}

}  // namespace qlsign::tool
