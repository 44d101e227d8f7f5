/*
 * Keeps a short list of formed texts under one mutex. The header's Text calls Find, forms a
 * missing text with no lock held and then calls Keep, so Keep has to look for the request again
 * before it appends.
 */
#include "certificates/certificate_texts.h"

#include <algorithm>

namespace cryptoapi {

namespace {

template <class Kept, class Request>
bool IsFor(const Kept& kept, const Request& request) noexcept {
  return kept.type == request.type && kept.flags == request.flags &&
         kept.str_type == request.str_type && kept.attribute == request.attribute;
}

}  // namespace

std::shared_ptr<const std::u16string> CertificateTexts::Find(const Request& request) const {
  const std::lock_guard lock(mutex_);
  const auto found = std::find_if(kept_.begin(), kept_.end(),
                                  [&](const Kept& kept) { return IsFor(kept, request); });
  return found != kept_.end() ? found->text : nullptr;
}

void CertificateTexts::Keep(const Request& request, std::shared_ptr<const std::u16string> text) {
  const std::lock_guard lock(mutex_);
  // Another thread may have formed the same text meanwhile; both are the same.
  if (kept_.size() == kTextsKept || std::any_of(kept_.begin(), kept_.end(), [&](const Kept& kept) {
        return IsFor(kept, request);
      })) {
    return;
  }
  // The attribute is copied into a string of its own, because the request only views characters
  // that may be gone after the call.
  kept_.push_back(Kept{request.type, request.flags, request.str_type,
                       std::string(request.attribute), std::move(text)});
}

}  // namespace cryptoapi
