#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

#include "common/json.h"

namespace lokka {

// What `lokka FOLDER` (or the desktop opening a folder with us) asks the
// window to show: a folder, and for a file, its folder with the file
// selected. Both as the page's path handles.
struct FolderToOpen {
  std::string folder;
  std::string select;

  Json toJson() const;
  // The start page asking for it: the page reads it before its first listing.
  std::string startPage(const std::string& page) const;
};

// Finds out, off the main loop, whether `file` is a folder, and calls `done`
// on the main loop. What cannot be looked at (gone, unreadable, not on this
// computer) is asked for as a folder; the page then says what is wrong.
void findFolderToOpen(GFile* file, std::function<void(FolderToOpen)> done);

}  // namespace lokka
