/*
 * Reads and edits the text of the GTK bookmarks file as strings, leaving file access to callers. A
 * line splits at its first space into URI and label, and only file URIs for this machine, decoded
 * by GLib, become bookmarks. withBookmark appends a URI line, and withoutBookmark rebuilds the
 * text without the matching lines; both give nothing when there is no change to write.
 */
#include "platform/gtk_bookmarks.h"

#include <glib.h>

#include <memory>
#include <set>

#include "platform/glib_text.h"

namespace lokka {

namespace {

// The URI of a line and its label: a space ends the URI (spaces in paths
// are escaped).
std::pair<std::string_view, std::string_view> splitLine(std::string_view line) {
  // A carriage return at the end is dropped, so CRLF files still give clean URIs and labels.
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  const auto space = line.find(' ');
  if (space == std::string_view::npos) {
    return {line, {}};
  }
  return {line.substr(0, space), line.substr(space + 1)};
}

std::optional<std::string> localPath(std::string_view uri) {
  if (!uri.starts_with("file://")) {
    return std::nullopt;
  }
  const std::string text(uri);
  char* host = nullptr;
  GText path(g_filename_from_uri(text.c_str(), &host, nullptr));
  // GLib returns the host as its own allocation, owned here so every return frees it.
  GText hostName(host);
  // A folder on another machine is not one of ours.
  if (!path || (hostName && std::string_view(hostName.get()) != "localhost")) {
    return std::nullopt;
  }
  return std::string(path.get());
}

// A last line without a newline is still visited, and a trailing newline adds no empty line: "a\n"
// visits only "a".
template <class Each>
void eachLine(std::string_view text, Each each) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    each(text.substr(0, end));
    if (end == std::string_view::npos) {
      break;
    }
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::filesystem::path gtkBookmarksFile() {
  return std::filesystem::path(g_get_user_config_dir()) / "gtk-3.0" / "bookmarks";
}

std::vector<Bookmark> parseBookmarks(std::string_view text) {
  std::vector<Bookmark> bookmarks;
  std::set<std::string> seen;
  eachLine(text, [&](std::string_view line) {
    const auto [uri, label] = splitLine(line);
    auto path = localPath(uri);
    // Only the first line for a path counts; a later duplicate adds neither its label nor a second
    // entry.
    if (path && seen.insert(*path).second) {
      bookmarks.push_back({std::move(*path), std::string(label)});
    }
  });
  return bookmarks;
}

std::optional<std::string> withBookmark(std::string_view text, const std::string& path) {
  for (const auto& bookmark : parseBookmarks(text)) {
    if (bookmark.path == path) {
      return std::nullopt;
    }
  }
  GText uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) {
    return std::nullopt;
  }
  std::string result(text);
  if (!result.empty() && result.back() != '\n') {
    result += '\n';
  }
  result += uri.get();
  result += '\n';
  return result;
}

std::optional<std::string> withoutBookmark(std::string_view text, const std::string& path) {
  std::string result;
  bool removed = false;
  eachLine(text, [&](std::string_view line) {
    const auto mine = localPath(splitLine(line).first);
    if (mine && *mine == path) {
      removed = true;
    } else if (!line.empty()) {
      result.append(line);
      result += '\n';
    }
  });
  if (!removed) {
    return std::nullopt;
  }
  return result;
}

}  // namespace lokka
