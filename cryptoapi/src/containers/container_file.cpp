#include "containers/container_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <system_error>

#include "files/atomic_file.h"
#include "containers/container_file_format.h"
#include "containers/container_names.h"
#include "files/folder_entries.h"
#include "cryptoapi/error_codes.h"
#include "files/file_access.h"
#include "files/file_contents_check.h"
#include "files/file_lock.h"
#include "handles/platform_error.h"
#include "files/platform_folder.h"
#include "containers/pending_container.h"
#include "files/whole_file_reader.h"

namespace cryptoapi {

namespace {

constexpr char kProvidersFolder[] = "providers";
constexpr char kContainersFolder[] = "containers";
constexpr std::string_view kContainerSuffix = ".container";
constexpr char kLockFileName[] = "containers.lock";

std::u16string AsciiLowerName(std::u16string_view name) {
  std::u16string lower(name);
  for (char16_t& unit : lower) {
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
  }
  return lower;
}

// The file keeps the name's case, so that listing the containers reads no file; a name given in
// another case finds it through ContainerFolder::FileOf.
std::string ContainerFileName(std::u16string_view name) {
  const std::string encoded = EncodeFileName(name);
  Require(!encoded.empty() && encoded.size() <= kMaxEncodedContainerName, NTE_BAD_KEYSET_PARAM);
  return encoded + std::string(kContainerSuffix);
}

// The whole file, wiped when it goes, and which file it was when `identity` asks; nothing when
// it does not exist.
std::optional<SecretBytes> ReadSecretFile(const std::string& path, FileIdentity* identity) {
  // The status the open's check took tells the size and identity: no second status call.
  struct stat status {};
  const FileDescriptor file(OpenOwnFile(path, O_RDONLY, FileReaders::kOwnerOnly, 0, status));
  if (file.get() < 0) {
    Require(errno == ENOENT, CRYPT_E_FILE_ERROR);
    return std::nullopt;
  }
  if (identity != nullptr) *identity = IdentityOf(status);
  return ReadWholeSecretFile(file.get(), static_cast<std::size_t>(status.st_size));
}

// The contents of the container `name` from its file's bytes: NTE_BAD_KEYSET when they are
// damaged or keep another container.
ContainerContents DecodeContainerOf(std::span<const BYTE> bytes, std::u16string_view name,
                                    ChecksumCheck check = ChecksumCheck::kCheck) {
  ContainerContents contents = DecodeContainerFile(bytes, check);
  Require(AsciiLowerName(contents.name) == AsciiLowerName(name), NTE_BAD_KEYSET);
  return contents;
}

// The same for bytes read from `path` after its open saw it as `identity`: a scan that reads an
// unchanged file again checks its checksum once.
ContainerContents DecodeContainerRead(std::span<const BYTE> bytes, const std::string& path,
                                      const FileIdentity& identity, std::u16string_view name) {
  if (ContentsCheckedBefore(path, identity)) {
    return DecodeContainerOf(bytes, name, ChecksumCheck::kPassedBefore);
  }
  ContainerContents contents = DecodeContainerOf(bytes, name);
  KeepContentsChecked(path, identity);
  return contents;
}

// The contents of the file at `path`, which keeps the container `name`; nothing when the file is
// not there.
std::optional<ContainerContents> ReadContainerIfThere(const std::string& path,
                                                      std::u16string_view name) {
  const std::optional<SecretBytes> bytes = ReadSecretFile(path, nullptr);
  if (!bytes) return std::nullopt;
  return DecodeContainerOf(bytes->span(), name);
}

ContainerContents ReadContainer(const std::string& path, std::u16string_view name) {
  std::optional<ContainerContents> contents = ReadContainerIfThere(path, name);
  Require(contents.has_value(), NTE_BAD_KEYSET);
  return std::move(*contents);
}

// The temporaries of every container of the folder; writers hold the folder's lock, so under it
// any there is abandoned, and holds keys.
bool IsContainerTemporary(const std::string& name) {
  return name.starts_with('.') &&
         name.find(std::string(kContainerSuffix) + ".") != std::string::npos;
}

// The marker beside the container file `container_path`.
std::string MarkerPathOf(std::string_view container_path) {
  return std::string(container_path.substr(0, container_path.size() - kContainerSuffix.size())) +
         std::string(kPendingSuffix);
}

// Whether any key of `contents` carries its certificate: an import killed after its last change
// is kept.
bool HasCertificate(const ContainerContents& contents) {
  for (const ContainerKey& key : contents.keys) {
    if (!key.certificate.empty()) return true;
  }
  return false;
}

void WriteContainer(const std::filesystem::path& path, const ContainerContents& contents,
                    AtomicFile::Durability durability) {
  const SecretBytes bytes = EncodeContainerFile(contents);
  AtomicFile file(path);
  file.Write(bytes.span());
  file.Commit(durability);
}

// providers/<provider>/containers, or containers-<generation> for a token made anew.
std::string ContainerSubfolder(std::u16string_view provider_id, std::string_view generation) {
  std::string subfolder(kProvidersFolder);
  subfolder += '/';
  subfolder += EncodeFileName(provider_id);
  subfolder += '/';
  subfolder += kContainersFolder;
  if (!generation.empty()) {
    subfolder += '-';
    subfolder += generation;
  }
  return subfolder;
}

}  // namespace

ContainerFolder::ContainerFolder(std::u16string_view provider_id, std::string_view generation)
    : subfolder_(ContainerSubfolder(provider_id, generation)),
      folder_(PlatformSubfolderText(subfolder_)),
      lock_path_(folder_ + "/" + kLockFileName) {}

void ContainerFolder::MakeFolder() const {
  (void)PlatformSubfolder(subfolder_);
}

std::string ContainerFolder::PathOf(std::u16string_view name) const {
  return folder_ + "/" + ContainerFileName(name);
}

std::string ContainerFolder::PathOfFile(std::string_view file_name) const {
  std::string path;
  path.reserve(folder_.size() + 1 + file_name.size());
  path += folder_;
  path += '/';
  path += file_name;
  return path;
}

std::vector<ContainerFolder::Entry> ContainerFolder::Entries() const {
  std::vector<Entry> entries;
  RequireOwnFolders(folder_ + "/");
  std::vector<std::string> markers;
  // A provider whose first container was never written has no folder yet.
  (void)ForEachFolderEntry(folder_, [&](std::string_view file_name) {
    if (file_name.ends_with(kPendingSuffix)) markers.emplace_back(file_name);
    // Temporaries begin with '.', which no encoded name does.
    if (file_name.starts_with('.') || !file_name.ends_with(kContainerSuffix)) return;
    const std::string_view encoded =
        file_name.substr(0, file_name.size() - kContainerSuffix.size());
    if (std::optional<std::u16string> name = DecodeFileName(encoded)) {
      entries.push_back(Entry{std::move(*name), std::string(file_name)});
    }
  });
  // Markers are rare (an import in progress, or one killed): only their containers are looked at.
  for (const std::string& marker : markers) {
    const std::string file_name =
        marker.substr(0, marker.size() - kPendingSuffix.size()) + std::string(kContainerSuffix);
    std::erase_if(entries, [&](const Entry& entry) {
      return entry.file_name == file_name && IsUnfinished(PathOfFile(file_name), entry.name);
    });
  }
  return entries;
}

std::optional<std::string> ContainerFolder::FileOf(std::u16string_view name) const {
  std::string exact = PathOf(name);
  struct stat status {};
  if (::lstat(exact.c_str(), &status) == 0) return exact;
  Require(errno == ENOENT || errno == ENOTDIR, CRYPT_E_FILE_ERROR);
  const std::u16string lower_name = AsciiLowerName(name);
  for (const Entry& entry : Entries()) {
    if (AsciiLowerName(entry.name) == lower_name) return PathOfFile(entry.file_name);
  }
  return std::nullopt;
}

bool ContainerFolder::IsUnfinished(const std::string& container_path, std::u16string_view name) {
  if (!IsAbandonedMarker(MarkerPathOf(container_path))) return false;
  try {
    const std::optional<ContainerContents> contents = ReadContainerIfThere(container_path, name);
    return !contents || !HasCertificate(*contents);
  } catch (const PlatformError&) {
    // A damaged container that no one finished holds nothing worth keeping.
    return true;
  }
}

bool ContainerFolder::IsFinishedOrInTheMaking(const std::string& container_path,
                                              std::u16string_view name) {
  struct stat status {};
  return ::lstat(container_path.c_str(), &status) == 0 && !IsUnfinished(container_path, name);
}

void ContainerFolder::RemoveAbandoned() const {
  RemoveAbandonedTemporaries(folder_, IsContainerTemporary);
  std::vector<std::string> markers;
  (void)ForEachFolderEntry(folder_, [&](std::string_view file_name) {
    if (file_name.ends_with(kPendingSuffix)) markers.emplace_back(file_name);
  });
  bool removed = false;
  for (const std::string& file_name : markers) {
    const std::string marker = PathOfFile(file_name);
    if (!IsAbandonedMarker(marker)) continue;
    const std::string_view encoded =
        std::string_view(file_name).substr(0, file_name.size() - kPendingSuffix.size());
    const std::string container = PathOfFile(std::string(encoded) + std::string(kContainerSuffix));
    const std::optional<std::u16string> name = DecodeFileName(encoded);
    if (!name || IsUnfinished(container, *name)) ::unlink(container.c_str());
    ::unlink(marker.c_str());
    removed = true;
  }
  if (removed) FlushFolder(folder_);
}

std::shared_ptr<PendingContainer> ContainerFolder::CreateFile(std::u16string_view name,
                                                              bool pending) const {
  const std::string path = PathOf(name);
  MakeFolder();
  // The common case of a container asked for again is answered before the lock, so that it
  // changes nothing in the folder; what is uncertain (another case, a marker left by a maker that
  // died) is decided under it.
  if (IsFinishedOrInTheMaking(path, name)) throw PlatformError(NTE_EXISTS);
  const FileLock lock(lock_path_, FileLock::Mode::kExclusive);
  RemoveAbandoned();
  ForgetRead();
  // Also in another case: names differ only beyond ASCII case.
  if (FileOf(name)) throw PlatformError(NTE_EXISTS);
  // The marker first, so that no kill leaves the container without it.
  std::shared_ptr<PendingContainer> marker =
      pending ? std::make_shared<PendingContainer>(MarkerPathOf(path)) : nullptr;
  ContainerContents contents;
  contents.name = name;
  // A new container holds no key yet: nothing a crash could lose, so nothing to wait for. Its
  // first key comes with a flushed write of its own.
  WriteContainer(path, contents, AtomicFile::Durability::kUnflushed);
  return marker;
}

void ContainerFolder::Create(std::u16string_view name) const {
  (void)CreateFile(name, false);
}

std::shared_ptr<PendingContainer> ContainerFolder::CreatePending(std::u16string_view name) const {
  return CreateFile(name, true);
}

// Reads take no lock: writers replace a file by rename, so a reader sees a whole file, the old
// or the new.
ContainerContents ContainerFolder::Read(std::u16string_view name) const {
  const std::u16string lower_name = AsciiLowerName(name);
  const std::lock_guard lock(cache_mutex_);
  if (cache_ && cache_->lower_name == lower_name && IsUnchanged(*cache_)) {
    if (!cache_->contents) cache_->contents = DecodeCached(*cache_, name);
    return cache_->contents->Clone();
  }
  std::string path;
  FileIdentity identity;
  const SecretBytes bytes = ReadFileOf(name, path, identity);
  ContainerContents contents = DecodeContainerRead(bytes.span(), path, identity, name);
  cache_ = CachedRead{lower_name, path, identity, false, SecretBytes(), contents.Clone()};
  return contents;
}

SecretBytes ContainerFolder::ReadFileOf(std::u16string_view name, std::string& path,
                                        FileIdentity& identity) const {
  // The name as it was made first; another case costs a look through the folder.
  path = PathOf(name);
  std::optional<SecretBytes> bytes = ReadSecretFile(path, &identity);
  if (!bytes) {
    std::optional<std::string> found = FileOf(name);
    Require(found.has_value(), NTE_BAD_KEYSET);
    path = std::move(*found);
    bytes = ReadSecretFile(path, &identity);
    Require(bytes.has_value(), NTE_BAD_KEYSET);
  }
  return std::move(*bytes);
}

ContainerContents ContainerFolder::DecodeCached(const CachedRead& read, std::u16string_view name) {
  return DecodeContainerRead(read.bytes.span(), read.path, read.identity, name);
}

bool ContainerFolder::IsUnchanged(const CachedRead& read) {
  return IsOwnFileUnchanged(read.path, read.identity);
}

void ContainerFolder::ForgetRead() const {
  const std::lock_guard lock(cache_mutex_);
  cache_.reset();
}

void ContainerFolder::RequireExisting(std::u16string_view name) const {
  std::string path;
  FileIdentity identity;
  SecretBytes bytes = ReadFileOf(name, path, identity);
  // A key that carries its certificate finishes a container: only a container without one may
  // have been left unfinished, and only then is its marker looked for.
  Require(ShowsKeyCertificate(bytes.span()) || !IsUnfinished(path, name), NTE_BAD_KEYSET);
  // The keys the context reads next come from these bytes while the file stays the same. They are
  // decoded only then: a context that reads no key pays nothing for them, and a damaged
  // container fails when its keys are read.
  const std::lock_guard lock(cache_mutex_);
  cache_ = CachedRead{AsciiLowerName(name), path, identity, true, std::move(bytes), std::nullopt};
}

bool ContainerFolder::HoldsKey(std::u16string_view name, DWORD spec) const {
  {
    const std::lock_guard lock(cache_mutex_);
    if (cache_ && cache_->opened && cache_->lower_name == AsciiLowerName(name)) {
      if (!cache_->contents) cache_->contents = DecodeCached(*cache_, name);
      return cache_->contents->Find(spec) != nullptr;
    }
  }
  return KeyContainers::HoldsKey(name, spec);
}

void ContainerFolder::Update(std::u16string_view name,
                             const std::function<void(ContainerContents&)>& change) const {
  MakeFolder();
  const FileLock lock(lock_path_, FileLock::Mode::kExclusive);
  RemoveAbandoned();
  const std::optional<std::string> path = FileOf(name);
  Require(path.has_value(), NTE_BAD_KEYSET);
  // The context's next key read sees the change.
  ForgetRead();
  ContainerContents contents = ReadContainer(*path, name);
  change(contents);
  WriteContainer(*path, contents, AtomicFile::Durability::kFileOnly);
}

void ContainerFolder::Remove(std::u16string_view name) const {
  MakeFolder();
  const FileLock lock(lock_path_, FileLock::Mode::kExclusive);
  RemoveAbandoned();
  const std::optional<std::string> path = FileOf(name);
  Require(path.has_value(), NTE_BAD_KEYSET);
  ForgetRead();
  if (::unlink(path->c_str()) != 0) {
    Require(errno != ENOENT, NTE_BAD_KEYSET);
    throw PlatformError(CRYPT_E_FILE_ERROR);
  }
  FlushFolder(folder_);
}

std::vector<std::u16string> ContainerFolder::Names() const {
  std::vector<Entry> entries = Entries();
  std::vector<std::u16string> names;
  names.reserve(entries.size());
  for (Entry& entry : entries) names.push_back(std::move(entry.name));
  std::sort(names.begin(), names.end(), ContainerNameLess);
  return names;
}

}  // namespace cryptoapi
