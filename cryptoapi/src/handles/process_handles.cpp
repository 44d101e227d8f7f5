#include "handles/process_handles.h"

namespace cryptoapi {

HandleTable& ProcessHandles() {
  // Never destroyed: objects still open at exit must not be torn down after OpenSSL's own
  // clean-up has run.
  static HandleTable* const table = new HandleTable();
  return *table;
}

}  // namespace cryptoapi
