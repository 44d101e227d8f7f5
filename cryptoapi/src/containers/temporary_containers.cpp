#include "containers/temporary_containers.h"

#include <algorithm>
#include <map>

#include "containers/container_names.h"
#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "containers/random_guid.h"

namespace cryptoapi {

namespace {

using WeakContainers = std::weak_ptr<const TemporaryContainers>;

bool SameOwner(const WeakContainers& a, const WeakContainers& b) noexcept {
  return !a.owner_before(b) && !b.owner_before(a);
}

// Container names match without regard to ASCII case.
std::u16string Folded(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& unit : folded) {
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
  }
  return folded;
}

// Name → the live set holding that container.
class Registry {
 public:
  static Registry& Instance() {
    // Never destroyed: sets still alive at exit forget their names into it.
    static Registry* const registry = new Registry();
    return *registry;
  }

  // Takes `name` for `owner`; false when a live set holds it already.
  bool Claim(std::u16string_view name, const WeakContainers& owner) {
    const std::lock_guard lock(mutex_);
    WeakContainers& entry = live_[Folded(name)];
    if (!entry.expired()) return false;
    entry = owner;
    return true;
  }

  // Gives up `name` if `owner` holds it.
  void Forget(std::u16string_view name, const WeakContainers& owner) noexcept {
    try {
      const std::lock_guard lock(mutex_);
      const auto found = live_.find(Folded(name));
      if (found != live_.end() && SameOwner(found->second, owner)) live_.erase(found);
    } catch (...) {
      // Out of memory for the folded name: the entry stays, expired, and is taken over by the
      // next claim of the name.
    }
  }

  [[nodiscard]] std::shared_ptr<const TemporaryContainers> Find(std::u16string_view name) const {
    const std::lock_guard lock(mutex_);
    const auto found = live_.find(Folded(name));
    return found != live_.end() ? found->second.lock() : nullptr;
  }

 private:
  Registry() = default;

  mutable std::mutex mutex_;
  std::map<std::u16string, WeakContainers> live_;
};

}  // namespace

TemporaryContainers::~TemporaryContainers() {
  const WeakContainers self = weak_from_this();
  for (const ContainerContents& contents : containers_)
    Registry::Instance().Forget(contents.name, self);
}

std::u16string TemporaryContainers::CreateUnique() const {
  const std::lock_guard lock(mutex_);
  std::u16string name = RandomGuidText();
  while (!Registry::Instance().Claim(name, weak_from_this())) name = RandomGuidText();
  Add(name);
  return name;
}

void TemporaryContainers::Create(std::u16string_view name) const {
  const std::lock_guard lock(mutex_);
  Require(Registry::Instance().Claim(name, weak_from_this()), NTE_EXISTS);
  Add(std::u16string(name));
}

void TemporaryContainers::Add(const std::u16string& name) const {
  try {
    containers_.push_back(ContainerContents{name, {}});
  } catch (...) {
    Registry::Instance().Forget(name, weak_from_this());
    throw;
  }
}

ContainerContents& TemporaryContainers::Find(std::u16string_view name) const {
  const std::u16string folded = Folded(name);
  const auto found =
      std::find_if(containers_.begin(), containers_.end(),
                   [&](const ContainerContents& c) { return Folded(c.name) == folded; });
  Require(found != containers_.end(), NTE_BAD_KEYSET);
  return *found;
}

ContainerContents TemporaryContainers::Read(std::u16string_view name) const {
  const std::lock_guard lock(mutex_);
  return Find(name).Clone();
}

void TemporaryContainers::Update(std::u16string_view name,
                                 const std::function<void(ContainerContents&)>& change) const {
  const std::lock_guard lock(mutex_);
  ContainerContents& stored = Find(name);
  ContainerContents changed = stored.Clone();
  change(changed);
  stored = std::move(changed);
}

void TemporaryContainers::Remove(std::u16string_view name) const {
  const std::lock_guard lock(mutex_);
  ContainerContents& stored = Find(name);
  Registry::Instance().Forget(stored.name, weak_from_this());
  containers_.erase(containers_.begin() + (&stored - containers_.data()));
}

std::vector<std::u16string> TemporaryContainers::Names() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::u16string> names;
  names.reserve(containers_.size());
  for (const ContainerContents& contents : containers_) names.push_back(contents.name);
  std::sort(names.begin(), names.end(), ContainerNameLess);
  return names;
}

std::shared_ptr<const KeyContainers> FindTemporaryContainer(std::u16string_view name) {
  return Registry::Instance().Find(name);
}

}  // namespace cryptoapi
