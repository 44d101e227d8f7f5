// The key containers of a provider, one file each in the platform folder:
// providers/<encoded provider id>/containers[-<generation>]/<encoded name>.container. Names are
// matched without regard to ASCII case, as the platform's container names are; the file name
// encodes the name as it was given, so listing the names reads no file, and no two containers'
// names differ in ASCII case alone. Creation, changes and deletion take the folder's exclusive
// lock; every change is written to a temporary file and renamed into place, so no process sees
// half a container or loses another's change, and reads need no lock. A change is flushed before
// the rename and a deletion flushes the folder, so a deleted key never comes back after a crash; a
// changed container does not wait for the folder, so a crash of the whole machine may leave it as
// it was before the change, but always whole; a new, empty container waits for nothing. The
// temporaries of a writer that died are removed by the next change in the folder, and so are the
// containers whose maker died before it finished them (pending_container.h); until then such a
// container is not listed and does not open.
#ifndef CRYPTOAPI_SRC_CONTAINER_FILE_H
#define CRYPTOAPI_SRC_CONTAINER_FILE_H

#include <filesystem>
#include <mutex>
#include <optional>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "containers/container_contents.h"
#include "containers/key_containers.h"
#include "files/file_identity.h"
#include "keys/secret_bytes.h"

namespace cryptoapi {

// The longest encoded name a container may have, so that its file name and its temporaries' fit
// every file system's 255 bytes; a longer name fails with NTE_BAD_KEYSET_PARAM.
inline constexpr std::size_t kMaxEncodedContainerName = 200;

class ContainerFolder final : public KeyContainers {
 public:
  // The containers of the provider `provider_id` (any text; it is encoded); the folders are made
  // when missing. Throws PlatformError(CRYPT_E_FILE_ERROR) when they cannot be. A provider that
  // may be removed and made anew under its name gives each of its lives a `generation` (letters
  // and digits): its containers are then kept apart from any earlier life's, even when a process
  // still writes to those.
  explicit ContainerFolder(std::u16string_view provider_id, std::string_view generation = {});

  // Makes the empty container `name`: NTE_EXISTS when it exists.
  void Create(std::u16string_view name) const override;
  [[nodiscard]] std::shared_ptr<PendingContainer> CreatePending(
      std::u16string_view name) const override;

  // The contents of the container `name`: NTE_BAD_KEYSET when it is missing or damaged.
  [[nodiscard]] ContainerContents Read(std::u16string_view name) const override;

  // Whether the file is there; a damaged container fails when its keys are read.
  void RequireExisting(std::u16string_view name) const override;

  // After RequireExisting of `name`, as the bytes it read show (damage fails here, as on Read),
  // with no further look at the file: no key is handed out on this answer alone.
  [[nodiscard]] bool HoldsKey(std::u16string_view name, DWORD spec) const override;

  // Applies `change` to the contents of the container `name` and writes them back; fails as Read
  // does. When `change` throws, nothing is written.
  void Update(std::u16string_view name,
              const std::function<void(ContainerContents&)>& change) const override;

  // Removes the container `name`: NTE_BAD_KEYSET when it is missing. A damaged container can be
  // removed.
  void Remove(std::u16string_view name) const override;

  // The names of all containers, each once, in ContainerNameLess order, as their file names give
  // them: a damaged container is listed too, so that it can be found and deleted.
  [[nodiscard]] std::vector<std::u16string> Names() const override;

  [[nodiscard]] std::string PathOf(std::u16string_view name) const;

 private:
  // The folders are made when a container is first written, so reading a provider that has none
  // touches nothing.
  void MakeFolder() const;

  // Creates the container `name`, with `pending` made just before its file when asked for.
  std::shared_ptr<PendingContainer> CreateFile(std::u16string_view name, bool pending) const;

  // Under the folder's lock: removes what writers and makers that died left behind.
  void RemoveAbandoned() const;

  // Whether the container `name`, whose file is `container_path`, was left unfinished by a maker
  // that died: its marker is held by no one and no key in it carries a certificate.
  [[nodiscard]] static bool IsUnfinished(const std::string& container_path,
                                         std::u16string_view name);

  // Whether the file `container_path` of the container `name` is there and not left unfinished:
  // finished, or still held by its maker.
  [[nodiscard]] static bool IsFinishedOrInTheMaking(const std::string& container_path,
                                                    std::u16string_view name);

  // A container's file name in the folder and the name it encodes.
  struct Entry {
    std::u16string name;
    std::string file_name;
  };
  [[nodiscard]] std::string PathOfFile(std::string_view file_name) const;
  [[nodiscard]] std::vector<Entry> Entries() const;

  // The file of the container `name`: its own file name when the name comes in the case it was
  // made with (one lstat), else the file whose name matches without regard to ASCII case (a look
  // through the folder); nothing when no container has the name.
  [[nodiscard]] std::optional<std::string> FileOf(std::u16string_view name) const;

  // The bytes of the file of the container `name` (found as FileOf finds it, the name as it was
  // made tried first with no look through the folder), with its `path` and `identity`.
  // NTE_BAD_KEYSET when no container has the name.
  [[nodiscard]] SecretBytes ReadFileOf(std::u16string_view name, std::string& path,
                                       FileIdentity& identity) const;

  // The last container read, kept while its file stays the same: opening a container and its
  // keys one key spec after the other reads the file once. The bytes an open read are decoded
  // when a key is first read; until a change made here, they also tell which keys the container
  // holds.
  struct CachedRead {
    std::u16string lower_name;
    std::string path;
    FileIdentity identity;
    bool opened = false;
    SecretBytes bytes;
    std::optional<ContainerContents> contents;
  };

  // The contents of the bytes an open read.
  [[nodiscard]] static ContainerContents DecodeCached(const CachedRead& read,
                                                      std::u16string_view name);
  // Whether the file of `read` is still the one read, its folders checked as an open checks them.
  [[nodiscard]] static bool IsUnchanged(const CachedRead& read);
  // Before a change: the next read sees it.
  void ForgetRead() const;

  std::string subfolder_;
  std::string folder_;
  std::string lock_path_;
  mutable std::mutex cache_mutex_;
  mutable std::optional<CachedRead> cache_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_CONTAINER_FILE_H
