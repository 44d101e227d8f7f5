// The general names of a certificate's alternative-name extension (subjectAltName or
// issuerAltName), each with its choice, pointing into the certificate's bytes.
#ifndef CRYPTOAPI_SRC_ALTERNATIVE_NAMES_H
#define CRYPTOAPI_SRC_ALTERNATIVE_NAMES_H

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cryptoapi/certificate_services.h"
#include "openssl/der_reader.h"

namespace cryptoapi {

struct AlternativeName {
  DWORD choice = 0;    // CERT_ALT_NAME_OTHER_NAME, CERT_ALT_NAME_RFC822_NAME, ...
  DerElement element;  // the name under its context-specific tag
};

// The entries of the extension `extension_oid` of `info` (szOID_SUBJECT_ALT_NAME2 or
// szOID_ISSUER_ALT_NAME2) in encoded order; none when the certificate has no such extension.
// Throws PlatformError with the DER reader's codes for a value that is no GeneralNames.
std::vector<AlternativeName> AlternativeNamesOf(const CERT_INFO& info, const char* extension_oid);

// The first entry of `choice`, or null.
const AlternativeName* FirstOfChoice(const std::vector<AlternativeName>& names, DWORD choice);

// The text of an rfc822Name, dNSName or uniformResourceIdentifier (IA5 characters).
std::u16string IA5NameText(const AlternativeName& name);

// The DER of a directoryName's X.500 name.
std::span<const BYTE> DirectoryNameOf(const AlternativeName& name);

// The value of an otherName whose type is `oid` (a dotted text), as text; nothing for an
// otherName of another type.
std::optional<std::u16string> OtherNameText(const AlternativeName& name, const char* oid);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_ALTERNATIVE_NAMES_H
