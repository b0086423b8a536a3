/*
 * Works out what the window should open for a GFile and passes it to the page. findFolderToOpen
 * asks GIO for the file's type off the main loop. A folder, or anything that cannot be queried, is
 * opened as itself. A file is opened as its parent folder with the file selected. handleOf turns
 * each GFile into the page's path handle, falls back to the plain path when there is none, and
 * falls back to the URI for a file that is not local. toJson and startPage then give the result as
 * a JSON object or as a start URI.
 */
#include "shell/folder_to_open.h"

#include <memory>
#include <utility>

#include "engine/path_handle.h"
#include "platform/glib_text.h"

namespace lokka {

namespace {

std::string handleOf(GFile* file) {
  // Uses the path handle when pathHandle gives one, and otherwise the plain path.
  if (GText path{g_file_get_path(file)}) {
    return pathHandle(path.get()).value_or(path.get());
  }
  // Not a local file: the page's request then names it, and is refused there.
  return GText(g_file_get_uri(file)).get();
}

std::string queryValue(const std::string& text) {
  // No reserved characters are allowed through, so a '&', '=' or '?' inside a path cannot split
  // the query string.
  return GText(g_uri_escape_string(text.c_str(), nullptr, FALSE)).get();
}

}  // namespace

Json FolderToOpen::toJson() const {
  Json json = {{"folder", folder}};
  if (!select.empty()) {
    json["select"] = select;
  }
  return json;
}

std::string FolderToOpen::startPage(const std::string& page) const {
  std::string uri = page + "?open=" + queryValue(folder);
  if (!select.empty()) {
    uri += "&select=" + queryValue(select);
  }
  return uri;
}

void findFolderToOpen(GFile* file, std::function<void(FolderToOpen)> done) {
  struct Asked {
    GFile* file;
    std::function<void(FolderToOpen)> done;
  };
  // The file is referenced for the whole query. The callback takes ownership of the Asked through
  // the unique_ptr and frees it.
  auto* asked = new Asked{G_FILE(g_object_ref(file)), std::move(done)};
  g_file_query_info_async(
      file, G_FILE_ATTRIBUTE_STANDARD_TYPE, G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Asked> owned(static_cast<Asked*>(data));
        // The query error is discarded. A null info leaves the target as the file itself, treated
        // as a folder.
        GFileInfo* info = g_file_query_info_finish(owned->file, result, nullptr);
        FolderToOpen target{handleOf(owned->file), {}};
        if (info && g_file_info_get_file_type(info) != G_FILE_TYPE_DIRECTORY) {
          // A file at the root has no parent, so it stays as its own folder, with nothing
          // selected.
          if (GFile* parent = g_file_get_parent(owned->file)) {
            target = {handleOf(parent), handleOf(owned->file)};
            g_object_unref(parent);
          }
        }
        if (info) {
          g_object_unref(info);
        }
        // The reference taken at the start is released before `done` runs.
        g_object_unref(owned->file);
        owned->done(std::move(target));
      },
      asked);
}

}  // namespace lokka
