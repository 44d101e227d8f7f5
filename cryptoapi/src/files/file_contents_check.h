// Whether the contents of a file of the platform folder passed their check (a checksum) since the
// file last changed, as the folder record heard: a process that reads an unchanged file again
// checks its contents once. Only where the record keeps the file (a process that opens the
// platform's files often, on a local file system, see folder_check_record.h); elsewhere every
// read checks them.
#ifndef CRYPTOAPI_SRC_FILE_CONTENTS_CHECK_H
#define CRYPTOAPI_SRC_FILE_CONTENTS_CHECK_H

#include <string>

#include "files/file_identity.h"

namespace cryptoapi {

// Whether the contents of the file `path`, read after OpenOwnFile saw it as `identity`, passed
// their check on an earlier read, and nothing was reported on the file since. Reads the events
// queued first, so a change made before the contents were read is heard of.
[[nodiscard]] bool ContentsCheckedBefore(const std::string& path, const FileIdentity& identity);

// Records that the contents of the file `path`, read after OpenOwnFile saw it as `identity`,
// passed their check; nothing is kept when a change was reported on the file since.
void KeepContentsChecked(const std::string& path, const FileIdentity& identity);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_FILE_CONTENTS_CHECK_H
