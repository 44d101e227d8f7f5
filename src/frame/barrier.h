// The exception barrier of every export: nothing thrown inside reaches the caller, who gets the
// export's failure result instead.
#ifndef QLSIGN_FRAME_BARRIER_H
#define QLSIGN_FRAME_BARRIER_H

#include <utility>

namespace qlsign::frame {

template <class Result, class Operation>
Result Barrier(Result onFailure, Operation&& operation) noexcept {
  try {
    return std::forward<Operation>(operation)();
  } catch (...) {
    return onFailure;
  }
}

}  // namespace qlsign::frame

#endif  // QLSIGN_FRAME_BARRIER_H
