#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lokka {

// One entry of a local folder as a backup sees it.
struct LocalItem {
  std::string name;
  bool isDir = false;
  int64_t size = 0;
  int64_t mtime = 0;  // whole seconds since 1970, cut toward zero
  // Which file it was, to know it again when it is opened.
  uint64_t device = 0;
  uint64_t inode = 0;
};

// The direct entries of a local folder a backup copies, sorted by name in
// code point order after NFC normalisation. Left out: ".DS_Store",
// "Thumbs.db", names ending ".lokka-part" or beginning ".lokka-", symbolic
// links, and anything that is neither a regular file nor a folder (a pipe
// would block its upload forever). Hidden names are kept. A folder that
// cannot be read, or holds an entry whose attributes cannot be read, gives
// nothing: the errno of the failure, which then stands in for the listing,
// and the entry's name when one entry failed.
struct LocalListing {
  std::vector<LocalItem> items;
  int error = 0;
  std::string failedName;
};
LocalListing listLocalFolder(const std::string& folder);
// The same of an open folder; the descriptor stays the caller's.
LocalListing listLocalFolder(int folder);

// `name` in NFC when it is valid UTF-8, else unchanged: the form in which
// local and remote names are compared.
std::string nameKey(std::string_view name);

// `folder` + "/" + `name`, without doubling the slash of "/".
std::string localChild(const std::string& folder, std::string_view name);

}  // namespace lokka
