/*
 * Holds parse results in a vector by path, oldest kept first, under one mutex. Paths alone are
 * compared here, so whether an entry still matches the file is for the caller to check.
 */
#include "stores/parsed_store_files.h"

#include <algorithm>

namespace cryptoapi {

ParsedStoreFiles& ParsedStoreFiles::OfProcess() {
  static ParsedStoreFiles files;
  return files;
}

std::optional<ParsedStoreFile> ParsedStoreFiles::Find(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  const auto found = std::find_if(files_.begin(), files_.end(),
                                  [&](const auto& entry) { return entry.first == path; });
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

void ParsedStoreFiles::Keep(const std::string& path, ParsedStoreFile parsed) {
  const std::lock_guard lock(mutex_);
  std::erase_if(files_, [&](const auto& entry) { return entry.first == path; });
  // The path's own old entry is already gone, so keeping a known path again evicts no other.
  if (files_.size() == kFilesKept) files_.erase(files_.begin());
  files_.emplace_back(path, std::move(parsed));
}

}  // namespace cryptoapi
