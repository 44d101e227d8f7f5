// The platform's error codes as doctor shows them: the name the platform documents and the value
// in hex, so that a user can look either up.
#ifndef QLSIGN_TOOL_PLATFORM_CODES_H
#define QLSIGN_TOOL_PLATFORM_CODES_H

#include <cstdint>
#include <string>

namespace qlsign::tool {

// The codes doctor tells apart, with the platform's values (the same on both hosts).
inline constexpr uint32_t kErrorAccessDenied = 0x00000005;      // ERROR_ACCESS_DENIED
inline constexpr uint32_t kCryptENotFound = 0x80092004;         // CRYPT_E_NOT_FOUND
inline constexpr uint32_t kCryptENoKeyProperty = 0x8009200B;    // CRYPT_E_NO_KEY_PROPERTY
inline constexpr uint32_t kNteBadKeyset = 0x80090016;           // NTE_BAD_KEYSET
inline constexpr uint32_t kNteKeysetNotDef = 0x80090019;        // NTE_KEYSET_NOT_DEF
inline constexpr uint32_t kNteKeysetEntryBad = 0x8009001A;      // NTE_KEYSET_ENTRY_BAD
inline constexpr uint32_t kNteNoKey = 0x8009000D;               // NTE_NO_KEY
inline constexpr uint32_t kNteBadSignature = 0x80090006;        // NTE_BAD_SIGNATURE
inline constexpr uint32_t kNteSilentContext = 0x80090022;       // NTE_SILENT_CONTEXT
inline constexpr uint32_t kScardWChvBlocked = 0x8010006C;       // SCARD_W_CHV_BLOCKED
inline constexpr uint32_t kScardWCancelledByUser = 0x8010006E;  // SCARD_W_CANCELLED_BY_USER
inline constexpr uint32_t kScardWCardNotAuthenticated =
    0x8010006F;  // SCARD_W_CARD_NOT_AUTHENTICATED

// "NTE_BAD_KEYSET 0x80090016", or "0x........" alone for a code without a name here.
[[nodiscard]] std::string CodeText(uint32_t code);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_PLATFORM_CODES_H
