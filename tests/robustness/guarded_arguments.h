// Arguments of the exports placed in guard-page buffers: texts whose terminator is the last
// character before the inaccessible page, input bytes that end at it, and output buffers of
// exactly the size a call is told about. A row of a bad-input table describes its arguments with
// these, and the checks after the call read the canary of what was meant to stay unwritten.
#ifndef QLSIGN_TESTS_ROBUSTNESS_GUARDED_ARGUMENTS_H
#define QLSIGN_TESTS_ROBUSTNESS_GUARDED_ARGUMENTS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QLSignCsp.h"
#include "exports/signature_calls.h"
#include "robustness/guard_page_buffer.h"

namespace qlsign::test {

// A text argument: none (a null pointer) or a text.
struct TextArgument {
  std::optional<Wide> text;
  GuardSide side = GuardSide::kAfter;
};

inline TextArgument NullText() {
  return {};
}
inline TextArgument TextOf(const std::string& ascii, GuardSide side = GuardSide::kAfter) {
  return {W(ascii), side};
}
inline TextArgument WideTextOf(const Wide& text, GuardSide side = GuardSide::kAfter) {
  return {text, side};
}

// A byte argument: none, or bytes that end at (or start after) the guard page.
struct BytesArgument {
  std::optional<Bytes> bytes;
  GuardSide side = GuardSide::kAfter;
};

inline BytesArgument NullBytes() {
  return {};
}
inline BytesArgument BytesOf(const Bytes& bytes, GuardSide side = GuardSide::kAfter) {
  return {bytes, side};
}

// An output buffer: none, or `size` bytes of canary.
struct OutArgument {
  bool null = false;
  std::size_t size = 0;
  GuardSide side = GuardSide::kAfter;
};

inline OutArgument NullOut() {
  return {true, 0, GuardSide::kAfter};
}
inline OutArgument Out(std::size_t size, GuardSide side = GuardSide::kAfter) {
  return {false, size, side};
}

// An argument in place for one call; its pointer is null where the argument says none.
class Placed {
 public:
  explicit Placed(const TextArgument& argument) {
    if (!argument.text) return;
    const Wide& text = *argument.text;
    buffer_ =
        std::make_unique<GuardPageBuffer>((text.size() + 1) * sizeof(CSP_WCHAR), argument.side);
    CSP_WCHAR* characters = buffer_->As<CSP_WCHAR>();
    for (std::size_t i = 0; i < text.size(); ++i) characters[i] = text[i];
    characters[text.size()] = 0;
  }
  explicit Placed(const BytesArgument& argument) {
    if (argument.bytes) buffer_ = std::make_unique<GuardPageBuffer>(*argument.bytes, argument.side);
  }
  explicit Placed(const OutArgument& argument) {
    if (!argument.null) buffer_ = std::make_unique<GuardPageBuffer>(argument.size, argument.side);
  }

  [[nodiscard]] std::uint8_t* bytes() const { return buffer_ ? buffer_->data() : nullptr; }
  [[nodiscard]] CSP_WCHAR* text() const { return buffer_ ? buffer_->As<CSP_WCHAR>() : nullptr; }
  template <class T>
  [[nodiscard]] T* As() const {
    return buffer_ ? buffer_->As<T>() : nullptr;
  }
  [[nodiscard]] bool Untouched() const { return !buffer_ || buffer_->Untouched(); }
  [[nodiscard]] bool UntouchedFrom(std::size_t from) const {
    return !buffer_ || buffer_->Untouched(from, buffer_->size());
  }
  [[nodiscard]] Bytes Contents() const { return buffer_ ? buffer_->Bytes() : Bytes{}; }

 private:
  std::unique_ptr<GuardPageBuffer> buffer_;
};

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_ROBUSTNESS_GUARDED_ARGUMENTS_H
