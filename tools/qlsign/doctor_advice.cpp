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
#endif

}  // namespace qlsign::tool
