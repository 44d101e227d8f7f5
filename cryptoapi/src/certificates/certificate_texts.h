// The name texts callers asked of one certificate, kept with its decoding: a walk of an unchanged
// store hands out the texts formed on an earlier walk instead of reading the names again. Only
// texts that follow from the certificate's bytes alone are kept here, so they are right for as
// long as the decoding lives; what depends on a store's properties is formed on every call. Safe
// to use from several threads.
#ifndef CRYPTOAPI_SRC_CERTIFICATE_TEXTS_H
#define CRYPTOAPI_SRC_CERTIFICATE_TEXTS_H

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

class CertificateTexts {
 public:
  // What a text was asked with: the name function's type and flags (for CertNameToStr, which
  // names no type of its own, kNameToStrType), the string type, and the attribute asked for.
  struct Request {
    DWORD type = 0;
    DWORD flags = 0;
    DWORD str_type = 0;
    std::string_view attribute;
  };
  // The type under which CertNameToStr's texts are kept: no CertGetNameString type is 0.
  static constexpr DWORD kNameToStrType = 0;

  // The text kept for `request`, or the one `form` makes now, kept unless the certificate holds
  // as many as it keeps. What `form` throws leaves nothing behind.
  template <class Form>
  [[nodiscard]] std::shared_ptr<const std::u16string> Text(const Request& request, Form&& form) {
    if (auto kept = Find(request)) return kept;
    auto formed = std::make_shared<const std::u16string>(form());
    Keep(request, formed);
    return formed;
  }

 private:
  // A caller asks for few kinds of text; one asking for many more forms the rest each time.
  static constexpr std::size_t kTextsKept = 8;

  struct Kept {
    DWORD type = 0;
    DWORD flags = 0;
    DWORD str_type = 0;
    std::string attribute;
    std::shared_ptr<const std::u16string> text;
  };

  [[nodiscard]] std::shared_ptr<const std::u16string> Find(const Request& request) const;
  void Keep(const Request& request, std::shared_ptr<const std::u16string> text);

  mutable std::mutex mutex_;
  std::vector<Kept> kept_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_CERTIFICATE_TEXTS_H
