#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lokka {

// One remote file or folder. `path` is relative to the server's base address,
// plain (percent-decoded) text without leading or trailing "/".
struct RemoteEntry {
  std::string name;
  std::string path;
  bool isDir = false;
  int64_t size = 0;   // bytes; 0 when the server gave none
  int64_t mtime = 0;  // seconds since 1970 UTC; 0 when the server gave none

  bool operator==(const RemoteEntry&) const = default;
};

// A folder's children and the free space the server reported for the folder.
struct Listing {
  std::vector<RemoteEntry> entries;
  std::optional<int64_t> free;
};

}  // namespace lokka
