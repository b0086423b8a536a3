#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace lokka {

// Moves the item (a link itself, not its target) to the freedesktop trash:
// the user's own under $XDG_DATA_HOME, or the one at the top of another file
// system. The error names the item.
Result<void> moveToTrash(const std::string& path);

// One item at the top of the trash, as the desktop's trash:/// shows it: the
// user's own trash and those of other file systems together.
struct TrashedItem {
  // Names the item to GIO ("trash:///name"); the one handle it is acted on by.
  std::string uri;
  // Its name, in bytes as it was.
  std::string name;
  // Where it was, as its record in the trash says; may be anything.
  std::string origPath;
  // When it went to the trash, in seconds since the epoch; 0 when unknown.
  int64_t deleted = 0;
  int64_t size = 0;
  bool folder = false;
};

// At most `limit` items of the trash, in no order. Fails when the desktop
// offers no trash:/// (GVfs is missing or its session bus is).
Result<std::vector<TrashedItem>> trashedItems(std::size_t limit);

// Moves the item `uri` (a child of trash:///) back to where its record says
// it was, making the folders there that are gone. An item now in its place is
// never replaced, and a record that names no plain absolute path is refused.
Result<void> restoreFromTrash(const std::string& uri);

// Deletes everything in the trash for good; the first failure stops it.
Result<void> emptyTrash();

}  // namespace lokka
