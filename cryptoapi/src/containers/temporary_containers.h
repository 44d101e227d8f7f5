// Temporary key containers: the containers of one PKCS #12 import's keys, kept in memory only
// (nothing of them ever reaches the disk) and alive while something holds the set: the import's
// store and its certificate contexts, and the provider contexts and keys opened on them. While
// alive, each container is reachable by its name through the software provider, as the
// certificates' CERT_KEY_PROV_INFO_PROP_ID names it.
//
// The names of the live containers are the one piece of process-wide state here: a provider
// context is acquired by name alone (CryptAcquireContextW), so the name must lead to the set
// without any handle of the import. The registry holds the sets weakly, so that it never keeps
// one alive.
#ifndef CRYPTOAPI_SRC_TEMPORARY_CONTAINERS_H
#define CRYPTOAPI_SRC_TEMPORARY_CONTAINERS_H

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "containers/container_contents.h"
#include "containers/key_containers.h"

namespace cryptoapi {

class TemporaryContainers final : public KeyContainers,
                                  public std::enable_shared_from_this<TemporaryContainers> {
 public:
  // An empty set; it must be owned by a shared_ptr before containers are made in it.
  TemporaryContainers() = default;
  // Forgets the names of the containers left.
  ~TemporaryContainers() override;

  // Makes an empty container under a new name that no live temporary container has (a random
  // GUID in braces) and returns the name.
  std::u16string CreateUnique() const;

  // The KeyContainers operations; the set is const to its users, its containers are not.
  void Create(std::u16string_view name) const override;
  [[nodiscard]] ContainerContents Read(std::u16string_view name) const override;
  void Update(std::u16string_view name,
              const std::function<void(ContainerContents&)>& change) const override;
  void Remove(std::u16string_view name) const override;
  [[nodiscard]] std::vector<std::u16string> Names() const override;

 private:
  // The container `name` (NTE_BAD_KEYSET when missing). Called under mutex_.
  [[nodiscard]] ContainerContents& Find(std::u16string_view name) const;
  // Adds the container `name`, which the registry has taken. Called under mutex_.
  void Add(const std::u16string& name) const;

  mutable std::mutex mutex_;
  mutable std::vector<ContainerContents> containers_;
};

// The live temporary containers that hold the container `name` (ASCII case does not matter, as
// with every container name), or null.
[[nodiscard]] std::shared_ptr<const KeyContainers> FindTemporaryContainer(std::u16string_view name);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_TEMPORARY_CONTAINERS_H
