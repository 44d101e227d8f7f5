// Leaves the thread's OpenSSL error queue as a call found it: the platform's calls report by error
// code, and what OpenSSL queued on the way (a signature that did not verify, say) must not reach a
// later caller of OpenSSL.
#ifndef CRYPTOAPI_SRC_ERROR_QUEUE_MARK_H
#define CRYPTOAPI_SRC_ERROR_QUEUE_MARK_H

#include <openssl/err.h>

namespace cryptoapi {

class ErrorQueueMark {
 public:
  ErrorQueueMark() noexcept { ERR_set_mark(); }
  ErrorQueueMark(const ErrorQueueMark&) = delete;
  ErrorQueueMark& operator=(const ErrorQueueMark&) = delete;
  ~ErrorQueueMark() { ERR_pop_to_mark(); }
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_ERROR_QUEUE_MARK_H
