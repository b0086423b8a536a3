#include "platform/trash.h"

#include <gio/gio.h>

#include <functional>
#include <memory>

#include "common/messages.h"
#include "platform/file_error.h"

namespace lokka {

namespace {

// Smart pointers that release GObjects and GErrors with GLib's own free functions.
template <class T>
using GObjectPtr = std::unique_ptr<T, decltype(&g_object_unref)>;
using GErrorPtr = std::unique_ptr<GError, decltype(&g_error_free)>;

template <class T>
GObjectPtr<T> owned(T* object) {
  return GObjectPtr<T>(object, &g_object_unref);
}

constexpr const char* kRoot = "trash:///";
// The attributes a listing asks for, matching the fields of TrashedItem.
constexpr const char* kListed =
    "standard::name,standard::type,standard::size,trash::orig-path,trash::deletion-date";

// The last component of a path, for messages.
std::string lastOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Error withName(const char* text, const std::string& path) {
  return Error::failure(std::string(text) + ": «" + lastOf(path) + "»");
}

// The trash's record is a file anyone could have written: only a plain
// absolute path, without "." or ".." or empty steps, is a place to go back to.
bool plainAbsolute(const std::string& path) {
  // Rejects paths such as "/", "/a/" and any with an embedded NUL up front; the loop then checks
  // each step between slashes.
  if (path.size() < 2 || path.front() != '/' || path.back() == '/' || path.find('\0') != std::string::npos) {
    return false;
  }
  std::size_t start = 1;
  while (start <= path.size()) {
    // For "/a/b", step "a" (start 1, end 2) and then step "b" (start 3, end 4) are checked; start
    // then becomes 5 and the loop ends.
    const auto end = std::min(path.find('/', start), path.size());
    const std::string step = path.substr(start, end - start);
    if (step.empty() || step == "." || step == "..") {
      return false;
    }
    start = end + 1;
  }
  return true;
}

// Local time as the trash records it ("2024-05-01T12:30:00", no zone).
int64_t secondsOf(const char* date) {
  // A missing or unparsable date gives 0, the "unknown" value of TrashedItem::deleted.
  if (!date) {
    return 0;
  }
  GTimeZone* local = g_time_zone_new_local();
  // The string carries no zone, so it is read against the local time zone.
  GDateTime* time = g_date_time_new_from_iso8601(date, local);
  g_time_zone_unref(local);
  if (!time) {
    return 0;
  }
  const int64_t seconds = g_date_time_to_unix(time);
  g_date_time_unref(time);
  return seconds;
}

// A direct child of trash:///, as GIO spells it.
bool topOfTrash(GFile* file) {
  auto root = owned(g_file_new_for_uri(kRoot));
  auto parent = owned(g_file_get_parent(file));
  // A file with no parent, or one nested deeper, is not a top item.
  return parent && g_file_equal(parent.get(), root.get());
}

Error trashError(GError* error) {
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_MOUNTED) || error->domain == G_DBUS_ERROR) {
    return Error::failure(commonmessage::kTrashUnavailable);
  }
  return Error::failure(fileErrorText(error));
}

// Calls `each` with every item at the top of the trash (its info, asked for
// with `attributes`, and its file) while it gives true; an error from the
// trash or from `each` ends it.
Result<void> eachTopItem(const char* attributes,
                         const std::function<Result<bool>(GFileInfo*, GFile*)>& each) {
  auto root = owned(g_file_new_for_uri(kRoot));
  GError* raw = nullptr;
  // NOFOLLOW makes symlinks in the trash show up as links rather than as their targets.
  auto children = owned(
      g_file_enumerate_children(root.get(), attributes, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, &raw));
  if (!children) {
    GErrorPtr error(raw, &g_error_free);
    return trashError(error.get());
  }
  for (;;) {
    GFileInfo* next = nullptr;
    GFile* child = nullptr;
    // The enumerator keeps ownership of next and child, so both are valid only until the next
    // iteration.
    if (!g_file_enumerator_iterate(children.get(), &next, &child, nullptr, &raw)) {
      GErrorPtr error(raw, &g_error_free);
      return trashError(error.get());
    }
    // A null info with no error means the listing is finished.
    if (!next) {
      return Result<void>::success();
    }
    auto goOn = each(next, child);
    if (!goOn) {
      return goOn.error();
    }
    if (!goOn.value()) {
      return Result<void>::success();
    }
  }
}

}  // namespace

Result<void> moveToTrash(const std::string& path) {
  auto file = owned(g_file_new_for_path(path.c_str()));
  GError* raw = nullptr;
  if (g_file_trash(file.get(), nullptr, &raw)) {
    return Result<void>::success();
  }
  GErrorPtr error(raw, &g_error_free);
  return fileError(error.get(), path);
}

Result<std::vector<TrashedItem>> trashedItems(std::size_t limit) {
  std::vector<TrashedItem> items;
  auto listed = eachTopItem(kListed, [&](GFileInfo* next, GFile* child) -> Result<bool> {
    // Returning false stops the enumeration once limit items are held; a limit of 0 yields an
    // empty list.
    if (items.size() >= limit) {
      return false;
    }
    TrashedItem item;
    char* uri = g_file_get_uri(child);
    item.uri = uri;
    g_free(uri);
    item.name = g_file_info_get_name(next);
    // The original path is a byte string and may be absent, which leaves origPath empty.
    if (const char* orig = g_file_info_get_attribute_byte_string(next, G_FILE_ATTRIBUTE_TRASH_ORIG_PATH)) {
      item.origPath = orig;
    }
    item.deleted = secondsOf(g_file_info_get_attribute_string(next, G_FILE_ATTRIBUTE_TRASH_DELETION_DATE));
    item.folder = g_file_info_get_file_type(next) == G_FILE_TYPE_DIRECTORY;
    // Folders report size 0 rather than the size GIO gives a directory entry.
    item.size = item.folder ? 0 : g_file_info_get_size(next);
    items.push_back(std::move(item));
    return true;
  });
  if (!listed) {
    return listed.error();
  }
  return items;
}

Result<void> restoreFromTrash(const std::string& uri) {
  auto item = owned(g_file_new_for_uri(uri.c_str()));
  if (!g_str_has_prefix(uri.c_str(), kRoot) || !topOfTrash(item.get())) {
    return Error::failure(commonmessage::kNoSuchItem);
  }
  GError* raw = nullptr;
  auto info = owned(g_file_query_info(item.get(), G_FILE_ATTRIBUTE_TRASH_ORIG_PATH,
                                      G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, &raw));
  if (!info) {
    GErrorPtr error(raw, &g_error_free);
    return trashError(error.get());
  }
  const char* recorded = g_file_info_get_attribute_byte_string(info.get(), G_FILE_ATTRIBUTE_TRASH_ORIG_PATH);
  const std::string orig = recorded ? recorded : "";
  // A missing record becomes an empty string, which plainAbsolute rejects.
  if (!plainAbsolute(orig)) {
    return Error::failure(commonmessage::kTrashRecordBroken);
  }
  auto target = owned(g_file_new_for_path(orig.c_str()));
  auto folder = owned(g_file_get_parent(target.get()));
  // The parent folders are made again; an error saying they already exist is expected and ignored.
  if (folder && !g_file_make_directory_with_parents(folder.get(), nullptr, &raw)) {
    GErrorPtr error(raw, &g_error_free);
    // raw is reset so that it can receive the error of g_file_move below.
    raw = nullptr;
    if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_EXISTS)) {
      char* path = g_file_get_path(folder.get());
      Error failed = fileError(error.get(), path ? path : "");
      g_free(path);
      return failed;
    }
  }
  // Without G_FILE_COPY_OVERWRITE an item in the way stays and the move fails.
  if (g_file_move(item.get(), target.get(), G_FILE_COPY_NOFOLLOW_SYMLINKS, nullptr, nullptr, nullptr, &raw)) {
    return Result<void>::success();
  }
  GErrorPtr error(raw, &g_error_free);
  // All three codes mean something now sits at the original path, so each is reported as the place
  // being taken.
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_EXISTS) ||
      g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_IS_DIRECTORY) ||
      g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_MERGE)) {
    return withName(commonmessage::kRestoreTaken, orig);
  }
  return fileError(error.get(), orig);
}

Result<void> emptyTrash() {
  return eachTopItem(G_FILE_ATTRIBUTE_STANDARD_NAME, [](GFileInfo* next, GFile* child) -> Result<bool> {
    // The trash deletes a top item with all it holds; what lies below may not
    // be touched one by one.
    GError* raw = nullptr;
    // Each top item is deleted as a whole, and the first failure, named after the item, ends the
    // loop.
    if (!g_file_delete(child, nullptr, &raw)) {
      GErrorPtr error(raw, &g_error_free);
      return withName(fileErrorText(error.get()).c_str(), g_file_info_get_name(next));
    }
    return true;
  });
}

}  // namespace lokka
