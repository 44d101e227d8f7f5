/*
 * Opens the key containers on first use and hands out their names from a snapshot, one per call.
 * Scans take enumeration_mutex_ first and containers_mutex_ inside it, through containers().
 */
#include "providers/provider_context.h"

#include <algorithm>

#include "containers/container_names.h"
#include "cryptoapi/provider_services.h"

namespace cryptoapi {

bool ProviderContext::ServesAes() const noexcept {
  return provider_type_ == PROV_RSA_AES;
}

std::shared_ptr<const KeyContainers> ProviderContext::containers() {
  const std::lock_guard lock(containers_mutex_);
  // If opening throws, containers_ stays empty and the next call tries again.
  if (!containers_) containers_ = open_containers_();
  return containers_;
}

void ProviderContext::TakeSnapshotIfNeeded(bool restart) {
  if (enumeration_ && !restart) return;
  std::vector<std::string> names;
  for (const std::u16string& name : containers()->Names()) {
    std::string narrow = NarrowName(name);
    narrow.push_back('\0');
    names.push_back(std::move(narrow));
  }
  // Replaced only once the list is complete, so a failure while reading names leaves the previous
  // snapshot and position intact.
  enumeration_ = std::move(names);
  enumeration_position_ = 0;
}

bool ProviderContext::OfferNextContainerName(bool restart,
                                             const std::function<void(std::string_view)>& take) {
  const std::lock_guard lock(enumeration_mutex_);
  TakeSnapshotIfNeeded(restart);
  if (enumeration_position_ >= enumeration_->size()) return false;
  take((*enumeration_)[enumeration_position_]);
  ++enumeration_position_;
  return true;
}

void ProviderContext::RestartContainerScan() {
  const std::lock_guard lock(enumeration_mutex_);
  TakeSnapshotIfNeeded(/*restart=*/true);
}

}  // namespace cryptoapi
