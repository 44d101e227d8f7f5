/*
 * Each call resumes the process's folder record, which takes in queued events first; without a
 * usable record the answer is false and nothing is kept.
 */
#include "files/file_contents_check.h"

#include "files/folder_check_record.h"

namespace cryptoapi {

bool ContentsCheckedBefore(const std::string& path, const FileIdentity& identity) {
  return FolderCheckRecord::OfProcess().Resume().ContentsChecked(path, identity);
}

void KeepContentsChecked(const std::string& path, const FileIdentity& identity) {
  FolderCheckRecord::OfProcess().Resume().KeepContentsChecked(path, identity);
}

}  // namespace cryptoapi
