#pragma once

#include <filesystem>
#include <string>

#include "common/json.h"
#include "common/result.h"

namespace lokka {

// The sidebar's bookmarks, kept in the desktop's shared bookmarks file so
// that file choosers and other file managers show the same ones. Both read
// and write the disk: workers only.

// The bookmarked folders that exist, as places ("bookmark" icon, the label
// or else the folder's name), in the file's order.
Json bookmarkPlaces(const std::filesystem::path& file);

// Adds the folder at `path` (when it is one and not there yet) or removes it.
Result<void> changeBookmark(const std::filesystem::path& file, const std::string& path, bool add);

}  // namespace lokka
