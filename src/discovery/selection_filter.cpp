/*
 * Decides whether the dialog shows a certificate, going from the key usage to the pattern and then
 * to the names, and stopping at the first answer.
 */
#include "discovery/selection_filter.h"

#include <array>
#include <cstddef>

#include "text/key_usage.h"
#include "text/wide_text.h"

namespace qlsign::discovery {
namespace {

constexpr std::size_t kNameChars = 2048;
using NameBuffer = std::array<WCHAR, kNameChars>;

// Whether the name text of `name`, formed in `buffer`, contains `pattern`.
bool NameTextContains(CERT_NAME_BLOB& name, const WCHAR* pattern, NameBuffer& buffer) {
  const DWORD formed =
      CertNameToStrW(X509_ASN_ENCODING, &name, CERT_X500_NAME_STR, buffer.data(), kNameChars);
  if (formed == 0) return false;
  // The text carries the attribute keys, so for "CN=Test CA" both "Test" and "CN=Test" are found.
  return text::WideView(buffer.data()).find(pattern) != text::WideView::npos;
}

}  // namespace

BOOL WINAPI SelectionFilter(PCCERT_CONTEXT certificate, LPARAM customData, DWORD /*flags*/,
                            DWORD /*displayWell*/) noexcept {
  CERT_INFO* const info = certificate->pCertInfo;
  if (!text::IsSigningCertificate(text::KeyUsageByte(info))) return FALSE;
  const auto* pattern = reinterpret_cast<const WCHAR*>(customData);
  // An empty pattern is settled before any name is formed, so it also shows a certificate whose
  // names cannot be turned into text.
  if (pattern == nullptr || pattern[0] == 0) return TRUE;
  NameBuffer name{};
  if (NameTextContains(info->Issuer, pattern, name)) return TRUE;
  return NameTextContains(info->Subject, pattern, name) ? TRUE : FALSE;
}

}  // namespace qlsign::discovery
