#include "doctor_advice.h"

#include "line_text.h"

namespace qlsign::tool {

#ifdef _WIN32
std::string ImportAdvice(const std::string& provider) {
  return "certutil -user" + (provider.empty() ? "" : " -csp " + QuotedField(provider)) +
         " -importpfx FILE.p12";
}

std::string StoreListAdvice() {
  return "certutil -user -store My";
}

std::string StoreRemoveAdvice(const std::string& serial) {
  return "certutil -user -delstore My " + serial;
}

std::string ProviderListAdvice() {
  return "certutil -csplist";
}

std::string DamagedProviderAdvice(const std::string&) {
  return "install the provider's software again";
}
#else
std::string ImportAdvice(const std::string& provider) {
  return "qlsign store import FILE.p12" +
         (provider.empty() ? "" : " --provider " + QuotedField(provider));
}

std::string StoreListAdvice() {
  return "qlsign store list";
}

std::string StoreRemoveAdvice(const std::string& serial) {
  return "qlsign store remove " + serial;
}

std::string ProviderListAdvice() {
  return "qlsign provider list";
}

std::string DamagedProviderAdvice(const std::string& provider) {
  return "restore its folder under providers/ of the platform folder from a backup, or remove "
         "the provider with its keys (qlsign provider remove " +
         QuotedField(provider) + ")";
}
#endif

}  // namespace qlsign::tool
