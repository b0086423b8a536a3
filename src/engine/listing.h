#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "engine/file_order.h"
#include "engine/local_entry.h"
#include "engine/messages.h"

namespace lokka {

using messages::kNoFolderAccess;

// The lane of requests that read the local disk: a mount that hangs holds a
// few threads at most, never those of the servers.
inline constexpr const char* kLocalDisk = "local disk";

// Absolute, with "." and ".." segments, doubled and trailing slashes gone;
// a relative path is taken from the current folder. Nothing on disk is read.
std::string standardPath(const std::string& path);

// The names a folder's ".hidden" file lists, one per line. Only a regular
// file of at most 1 MiB counts; a pipe or device there hides nothing.
std::unordered_set<std::string> hiddenNames(int folderFd);

// One folder as read, before it is written out for the page.
struct FolderListing {
  std::string path;
  std::optional<std::string> parent;  // none for "/"
  std::vector<LocalEntry> entries;    // in the order given
  std::optional<std::int64_t> free;   // none when the file system does not say
  std::optional<std::int64_t> total;
};

// Reads one folder. Each child costs one stat (links followed, so a link to a
// folder opens like one); hidden children are left out unless `showHidden`.
// Fails with kNoFolderAccess when the folder itself cannot be read.
Result<FolderListing> listFolder(const std::string& path, bool showHidden, const FileOrder& order);

// {"path", "parent", "entries", "free", "total"}, and "uri" and "parentUri",
// the handles of a path and parent that are not valid UTF-8 (path_handle.h);
// takes the entries over.
Json listingJson(FolderListing listing);
// The same as JSON text, exactly as dumpJson writes listingJson, without
// building the tree first: for 100,000 entries that tree is most of the work.
std::string listingText(FolderListing listing);

}  // namespace lokka
