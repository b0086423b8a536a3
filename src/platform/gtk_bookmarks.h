#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lokka {

// The bookmarks the desktop's file choosers and file managers share: one
// "file:///path[ label]" per line in the GTK bookmarks file. Lines this
// program cannot use (other schemes, broken URIs) are kept as they are when
// the file is rewritten.
struct Bookmark {
  std::string path;   // the local path, bytes as on disk
  std::string label;  // empty: the folder's own name
};

// Where the file is for this user ($XDG_CONFIG_HOME/gtk-3.0/bookmarks).
std::filesystem::path gtkBookmarksFile();

// The local bookmarks in `text`, in the file's order, each path once.
std::vector<Bookmark> parseBookmarks(std::string_view text);

// `text` with `path` added at the end, or nothing when it is there already
// or cannot be written as a URI.
std::optional<std::string> withBookmark(std::string_view text, const std::string& path);

// `text` without the lines for `path`, or nothing when it had none.
std::optional<std::string> withoutBookmark(std::string_view text, const std::string& path);

}  // namespace lokka
