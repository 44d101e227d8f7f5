// What this process last parsed of each store file, so that opening the file again while it is
// unchanged reads no more than its header, and one that grew by additions reads only what they
// appended. A file is known by its identity (device and inode, as a rewrite renames a new file
// into place, size, modification time, owner and mode), its status change time, and by its
// header's generation, which every change moves on: a file that another program wrote in place is
// read whole again.
#ifndef CRYPTOAPI_SRC_PARSED_STORE_FILES_H
#define CRYPTOAPI_SRC_PARSED_STORE_FILES_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "files/file_identity.h"
#include "stores/store_contents.h"
#include "stores/store_file_format.h"

namespace cryptoapi {

struct ParsedStoreFile {
  FileIdentity identity;
  timespec changed{};
  bool current_version = true;  // false for a file of version 1, which is never extended
  StoreHeader header;
  std::size_t records = 0;  // records in the batches, which tells when a rewrite pays
  std::shared_ptr<const StoreContents> contents;
};

class ParsedStoreFiles {
 public:
  // The process's one record, shared by the modules that link this library.
  static ParsedStoreFiles& OfProcess();

  [[nodiscard]] std::optional<ParsedStoreFile> Find(const std::string& path) const;
  void Keep(const std::string& path, ParsedStoreFile parsed);

 private:
  // A process opens few store files; the oldest kept is forgotten first.
  static constexpr std::size_t kFilesKept = 8;

  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, ParsedStoreFile>> files_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PARSED_STORE_FILES_H
