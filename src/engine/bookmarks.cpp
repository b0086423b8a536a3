/*
 * Reads and edits the desktop's bookmarks file for the sidebar. bookmarkPlaces turns each
 * bookmarked folder that exists now into a place object, and changeBookmark adds or removes one
 * path and rewrites the whole file atomically. Both read at most kFileLimit bytes through
 * readSmallFile and leave the parsing and editing of entries to parseBookmarks, withBookmark and
 * withoutBookmark.
 */
#include "engine/bookmarks.h"

#include <sys/stat.h>

#include <system_error>

#include "engine/local_entry.h"
#include "engine/messages.h"
#include "platform/atomic_write.h"
#include "platform/gtk_bookmarks.h"
#include "platform/small_file.h"

namespace lokka {

namespace {

// Far more than anyone's bookmarks; a file past it is not read.
constexpr std::size_t kFileLimit = 1 << 20;

bool isFolder(const std::string& path) {
  struct stat info;
  // stat follows symlinks, so a link to a folder counts as a folder; a missing path counts as
  // none.
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

Json bookmarkPlaces(const std::filesystem::path& file) {
  Json places = Json::array();
  const SmallFile read = readSmallFile(file, kFileLimit);
  // An unreadable, missing or oversized file gives an empty list, not an error.
  if (!read.ok()) {
    return places;
  }
  for (const auto& bookmark : parseBookmarks(read.bytes)) {
    if (!isFolder(bookmark.path)) {
      continue;
    }
    // Label first, then the path's last component, then the whole path when both are empty.
    const std::string name = bookmark.label.empty() ? lastComponent(bookmark.path) : bookmark.label;
    places.push_back({{"name", displayText(name.empty() ? bookmark.path : name)},
                      {"icon", "bookmark"},
                      {"path", displayText(bookmark.path)}});
  }
  return places;
}

Result<void> changeBookmark(const std::filesystem::path& file, const std::string& path, bool add) {
  if (add && !isFolder(path)) {
    return Error::failure(messages::kBookmarkNotFolder);
  }
  const SmallFile read = readSmallFile(file, kFileLimit);
  // A missing file is started afresh; any other read failure refuses the change so that file is
  // not overwritten.
  if (!read.ok() && read.outcome != SmallFile::Outcome::missing) {
    return Error::failure(messages::kBookmarksUnwritable);
  }
  const auto changed = add ? withBookmark(read.bytes, path) : withoutBookmark(read.bytes, path);
  // No change to make writes nothing and still succeeds.
  if (!changed) {
    return Result<void>::success();
  }
  std::error_code error;
  // Errors from creating the parent folders are ignored; the write that follows reports any real
  // failure.
  std::filesystem::create_directories(file.parent_path(), error);
  if (!writeFileAtomically(file, *changed)) {
    return Error::failure(messages::kBookmarksUnwritable);
  }
  return Result<void>::success();
}

}  // namespace lokka
