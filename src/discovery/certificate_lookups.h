// One certificate of the personal store, found by its serial text or, among the exchange
// certificates, by its subject's name text: its DER bytes or its subject's name text.
#ifndef QLSIGN_DISCOVERY_CERTIFICATE_LOOKUPS_H
#define QLSIGN_DISCOVERY_CERTIFICATE_LOOKUPS_H

#include <cstdint>

#include "platform/platform.h"

namespace qlsign::discovery {

// The first certificate in store order whose serial text equals `serial`: its full DER length L,
// with its first min(certOutSize - 1, L) bytes copied to `certOut` (none when `certOut` is null
// or `certOutSize` is 1 or less). 0 when `serial` is null, the store cannot be opened or nothing
// matches; `certOut` is then untouched.
std::int32_t GetUserCertBySerialNum(const WCHAR* serial, BYTE* certOut, std::int32_t certOutSize);

// The same certificate's subject name text, formed straight into `subjectOut` and cut to
// `subjectOutChars` - 1 characters: the number of characters before its terminator. -1 when
// nothing matches (`subjectOut` untouched); 0 when a match has no room to write into (null
// `subjectOut` or `subjectOutChars` below 1: nothing written) or no name text can be formed.
std::int32_t GetUserCertSubject(const WCHAR* serial, WCHAR* subjectOut,
                                std::int32_t subjectOutChars);

// The first exchange certificate in store order whose subject name text, formed in 512
// characters, equals `subject` exactly: its DER length, copied as by GetUserCertBySerialNum. -1
// when `subject` is null, the store cannot be opened or nothing matches.
std::int32_t GetUserExchangeCertBySubject(const WCHAR* subject, BYTE* certOut,
                                          std::int32_t certOutSize);

}  // namespace qlsign::discovery

#endif  // QLSIGN_DISCOVERY_CERTIFICATE_LOOKUPS_H
