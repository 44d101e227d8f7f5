// What a provider handle stands for: a context of the software provider of one provider type,
// either a verification context (no key container) or a context of one key container. Small on
// purpose: the cryptographic state it uses is the process's shared library context, and the
// container's keys live in its file.
#ifndef CRYPTOAPI_SRC_PROVIDER_CONTEXT_H
#define CRYPTOAPI_SRC_PROVIDER_CONTEXT_H

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "container_file.h"
#include "cryptoapi/windows_types.h"
#include "handle_table.h"

namespace cryptoapi {

// The software provider's containers are one set for all its names and both types, as the
// platform's software providers share theirs.
inline constexpr char16_t kSoftwareProviderId[] = u"software";

class ProviderContext : public HandleObject {
 public:
  static constexpr HandleKind kHandleKind = HandleKind::kProvider;

  // A verification context.
  ProviderContext(DWORD provider_type, bool silent) noexcept
      : provider_type_(provider_type), silent_(silent) {}
  // A context of the container `container` of `folder`.
  ProviderContext(DWORD provider_type, bool silent, ContainerFolder folder,
                  std::u16string container)
      : provider_type_(provider_type),
        silent_(silent),
        folder_(std::move(folder)),
        container_(std::move(container)) {}

  [[nodiscard]] DWORD provider_type() const noexcept { return provider_type_; }
  // Whether the caller asked that the provider never prompts.
  [[nodiscard]] bool silent() const noexcept { return silent_; }
  // The PROV_RSA_FULL providers serve DES but not AES; PROV_RSA_AES serves both.
  [[nodiscard]] bool ServesAes() const noexcept;

  // The folder of the context's container, and its name: null for a verification context.
  [[nodiscard]] const std::optional<ContainerFolder>& folder() const noexcept { return folder_; }
  [[nodiscard]] const std::u16string& container() const noexcept { return container_; }

  // The enumeration of PP_ENUMCONTAINERS: `restart` (CRYPT_FIRST) takes a new list of the
  // provider's containers, so that changes during a scan make it neither skip nor repeat a name.
  // Hands the next name (UTF-8, with its terminating zero) to `take` and moves past it; false,
  // and `take` is not called, at the end. When `take` throws, the scan stays where it was.
  bool OfferNextContainerName(bool restart, const std::function<void(std::string_view)>& take);
  // The size of the list's longest name, terminating zero included, or nothing at the end.
  [[nodiscard]] std::optional<DWORD> LongestContainerName(bool restart);

 private:
  void TakeSnapshotIfNeeded(bool restart);  // under enumeration_mutex_

  DWORD provider_type_;
  bool silent_;
  std::optional<ContainerFolder> folder_;
  std::u16string container_;

  std::mutex enumeration_mutex_;
  std::optional<std::vector<std::string>> enumeration_;
  std::size_t enumeration_position_ = 0;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PROVIDER_CONTEXT_H
