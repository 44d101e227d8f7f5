#include "core_dumps.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace qlsign::tool {

bool TurnOffCoreDumps() noexcept {
  bool off = true;
#ifndef _WIN32
  const rlimit none{0, 0};
  off = ::setrlimit(RLIMIT_CORE, &none) == 0;
#endif
#ifdef __linux__
  off = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && off;
#endif
  return off;
}

}  // namespace qlsign::tool
