#pragma once

#include <cstdint>
#include <string>

#include "common/cancel_token.h"
#include "common/json.h"
#include "common/result.h"

namespace lokka {

// What the properties dialog shows of one item: name, path, kind and type,
// size, dates, owner and permissions. Reads the disk: workers only.
Result<Json> itemProperties(const std::string& path);

// A folder's contents counted: bytes of the files in it at any depth, and
// how many files and folders. Links are counted, never followed; folders
// that cannot be read are counted as "unreadable" and skipped. Ends with
// Error::cancelled() soon after `cancel` is set.
struct FolderSize {
  int64_t bytes = 0;
  int64_t files = 0;
  int64_t folders = 0;
  int64_t unreadable = 0;
};
Result<FolderSize> folderSize(const std::string& path, const CancelToken& cancel);

}  // namespace lokka
