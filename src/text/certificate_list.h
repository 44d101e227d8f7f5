// The certificate list text: entries "common name||serial text" joined by "&&&".
#ifndef QLSIGN_TEXT_CERTIFICATE_LIST_H
#define QLSIGN_TEXT_CERTIFICATE_LIST_H

#include "text/wide_text.h"

namespace qlsign::text {

class CertificateList {
 public:
  // Throws std::bad_alloc when the list cannot grow.
  void Append(WideView commonName, WideView serialText);

  [[nodiscard]] bool empty() const noexcept { return text_.empty(); }
  // The whole text; its terminator follows it in memory.
  [[nodiscard]] const WideString& text() const noexcept { return text_; }

 private:
  WideString text_;
};

}  // namespace qlsign::text

#endif  // QLSIGN_TEXT_CERTIFICATE_LIST_H
