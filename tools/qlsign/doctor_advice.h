// What doctor tells a user to do next, in the commands of the host: qlsign's own administration
// on POSIX, the system's certificate tool on Windows.
#ifndef QLSIGN_TOOL_DOCTOR_ADVICE_H
#define QLSIGN_TOOL_DOCTOR_ADVICE_H

#include <string>

namespace qlsign::tool {

// Putting a PKCS #12 file's certificates into the personal store with their keys, into the
// named provider (the default one for an empty name).
[[nodiscard]] std::string ImportAdvice(const std::string& provider = {});
// Seeing what the personal store holds.
[[nodiscard]] std::string StoreListAdvice();
// Taking the certificates with a serial text out of the personal store.
[[nodiscard]] std::string StoreRemoveAdvice(const std::string& serial);
// Seeing which providers there are.
[[nodiscard]] std::string ProviderListAdvice();
// Mending the provider whose record (its registration on Windows) is damaged.
[[nodiscard]] std::string DamagedProviderAdvice(const std::string& provider);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_DOCTOR_ADVICE_H
