// qlsign's secrets (PINs, PFX passwords) leave no copy behind in the objects they pass through.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "secret_input.h"

namespace qlsign::tool {
namespace {

// Every byte the string's storage holds, up to its capacity, not just its text.
std::string_view Storage(const std::string& text) {
  return {text.data(), text.capacity()};
}

// A short PIN is kept inside the string object itself rather than on the heap, so a move copies
// it instead of handing over a buffer; the object it came from must not keep it.
TEST(Secret, AMovedSecretLeavesNoByteInTheObjectItLeft) {
  for (const char* pin : {"2468", "13579-admin-pin"}) {
    std::optional<Secret> from(Secret{std::string(pin)});
    const Secret constructed(std::move(*from));
    EXPECT_EQ(constructed.text(), pin);
    EXPECT_EQ(Storage(from->text()).find_first_not_of('\0'), std::string_view::npos) << pin;

    Secret assigned;
    std::optional<Secret> source(Secret{std::string(pin)});
    assigned = std::move(*source);
    EXPECT_EQ(assigned.text(), pin);
    EXPECT_EQ(Storage(source->text()).find_first_not_of('\0'), std::string_view::npos) << pin;
  }
}

}  // namespace
}  // namespace qlsign::tool
