// The container scan: the names of all key containers of a provider, in the provider's order,
// each handed as wide text to a step that says whether the scan goes on.
#ifndef QLSIGN_CONTAINERS_CONTAINER_SCAN_H
#define QLSIGN_CONTAINERS_CONTAINER_SCAN_H

#include <cstddef>
#include <functional>

#include "platform/owners.h"
#include "platform/platform.h"

namespace qlsign::containers {

enum class ScanStep { kGoOn, kStop };

// The step, given each wide container name.
using ContainerStep = std::function<ScanStep(const WCHAR* containerName)>;

// Room for a container name and its terminator, passed to the platform with every name query.
inline constexpr DWORD kContainerNameBytes = 128;

// One enumeration context per scan, acquired when the scan is made and released when it goes:
//   ContainerScan scan(providerName);
//   if (!scan.opened()) ...;
//   scan.Run(step);
class ContainerScan {
 public:
  // A verification context of the provider (null: the default provider of PROV_RSA_FULL).
  explicit ContainerScan(const WCHAR* providerName) noexcept;
  ContainerScan(const ContainerScan&) = delete;
  ContainerScan& operator=(const ContainerScan&) = delete;

  [[nodiscard]] bool opened() const noexcept { return static_cast<bool>(context_); }

  // Runs `step` for each name until it says stop or a name query fails: at the end of the list,
  // or at a name that does not fit kContainerNameBytes. Nothing when the scan is not opened.
  void Run(const ContainerStep& step) const;

 private:
  platform::ScopedHCRYPTPROV context_;
};

}  // namespace qlsign::containers

#endif  // QLSIGN_CONTAINERS_CONTAINER_SCAN_H
