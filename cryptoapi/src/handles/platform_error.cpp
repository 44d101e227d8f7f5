#include "handles/platform_error.h"

#include <new>

#include "cryptoapi/error_codes.h"
#include "handles/last_error.h"

namespace cryptoapi {

const char* PlatformError::what() const noexcept {
  return "CryptoAPI call failed";
}

BOOL ReportCurrentException() noexcept {
  try {
    throw;
  } catch (const PlatformError& error) {
    return FailWith(error.code());
  } catch (const std::bad_alloc&) {
    return FailWith(NTE_NO_MEMORY);
  } catch (...) {
    return FailWith(NTE_FAIL);
  }
}

}  // namespace cryptoapi
