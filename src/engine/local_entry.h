#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"

namespace lokka {

// One local file or folder as the page sees it.
struct LocalEntry {
  std::string name;
  std::string path;
  bool dir = false;
  std::int64_t size = 0;
  double mtimeMs = 0;  // since 1970, fractions kept
};

// Fills size and time from a stat result; folders report no size.
void takeProperties(LocalEntry& entry, const struct stat& info);

// {"name", "path", "dir", "size", "mtime"}, and "uri", the path's handle,
// when the path is not valid UTF-8 (path_handle.h); takes the strings over.
Json entryJson(LocalEntry entry);
// The JSON array of entryJson of each, as dumpJson would write it, written
// straight out (by a few threads for many entries); takes the strings over.
std::string entriesText(std::vector<LocalEntry>& entries);

// File names need not be UTF-8 on disk; the page gets U+FFFD for bad bytes.
std::string displayText(std::string bytes);

// `folder` + "/" + `name`, without doubling the slash of "/".
std::string childPath(const std::string& folder, const std::string& name);
// The folder that holds `path`: "/" for "/x", "." for a bare name.
std::string parentOf(const std::string& path);
// What follows the last "/", or the whole path.
std::string lastComponent(const std::string& path);

}  // namespace lokka
