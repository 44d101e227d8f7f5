// The key containers of one provider, wherever they are kept: the provider contexts and the keys
// of a container work through this, so a container kept in a file and one that lives only in
// memory behave alike. Every operation fails with the platform's error codes.
#ifndef CRYPTOAPI_SRC_KEY_CONTAINERS_H
#define CRYPTOAPI_SRC_KEY_CONTAINERS_H

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "containers/container_contents.h"
#include "containers/pending_container.h"

namespace cryptoapi {

class KeyContainers {
 public:
  KeyContainers() = default;
  KeyContainers(const KeyContainers&) = delete;
  KeyContainers& operator=(const KeyContainers&) = delete;
  virtual ~KeyContainers() = default;

  // Makes the empty container `name`: NTE_EXISTS when it exists.
  virtual void Create(std::u16string_view name) const = 0;

  // Makes the empty container `name` as Create does, for a context that fills it next; the
  // container counts as made only while the returned marker is held or after it was settled (see
  // pending_container.h). Null where no other process can see the container.
  [[nodiscard]] virtual std::shared_ptr<PendingContainer> CreatePending(
      std::u16string_view name) const {
    Create(name);
    return nullptr;
  }

  // The contents of the container `name`: NTE_BAD_KEYSET when it is missing or damaged.
  [[nodiscard]] virtual ContainerContents Read(std::u16string_view name) const = 0;

  // Fails with NTE_BAD_KEYSET unless the container `name` exists. Opening a container asks only
  // this; its contents are read when its keys are used.
  virtual void RequireExisting(std::u16string_view name) const { (void)Read(name); }

  // Whether the container `name` holds a key of `spec`; fails as Read does. A key is handed out
  // only from Read, which checks the container as it is now; this answer may come from what
  // opening the container saw, so that probing for a key spec it lacks costs no look at the file.
  [[nodiscard]] virtual bool HoldsKey(std::u16string_view name, DWORD spec) const {
    return Read(name).Find(spec) != nullptr;
  }

  // Applies `change` to the contents of the container `name` and keeps them; fails as Read does.
  // When `change` throws, nothing changes.
  virtual void Update(std::u16string_view name,
                      const std::function<void(ContainerContents&)>& change) const = 0;

  // Removes the container `name`: NTE_BAD_KEYSET when it is missing.
  virtual void Remove(std::u16string_view name) const = 0;

  // The names of all containers, each once, in ContainerNameLess order.
  [[nodiscard]] virtual std::vector<std::u16string> Names() const = 0;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_KEY_CONTAINERS_H
