#pragma once

#include <dirent.h>

#include <functional>
#include <string_view>

namespace lokka {

// One entry as the folder itself gives it, before any stat.
struct FolderEntry {
  std::string_view name;  // NUL-terminated, so name.data() can go to the *at calls
  unsigned char type;     // DT_DIR, DT_REG, DT_LNK, ...; DT_UNKNOWN where the file system does not say
};

// Every entry of the open folder `folder` but "." and "..", from its start,
// in the file system's order, until `each` returns false. The descriptor
// stays the caller's; its read position is used up. Gives 0, or the errno of
// a read that failed part way (the entries before it were given).
// Read in large blocks without a directory stream: a search reads every name
// of a tree, and readdir's call per name would show.
int readFolder(int folder, const std::function<bool(const FolderEntry&)>& each);

}  // namespace lokka
