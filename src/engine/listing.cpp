/*
 * Lists one local folder and turns the listing into JSON. listFolder opens the folder once and
 * uses that descriptor for each later step: it reads the .hidden names, collects child names while
 * skipping hidden ones, stats every child, sorts folders first in the given FileOrder, and adds
 * the parent path and the volume's free and total bytes. listingJson builds a Json object from the
 * result, while listingText writes the same fields straight into a string with its keys in
 * alphabetical order.
 */
#include "engine/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "common/parallel.h"
#include "common/unique_fd.h"
#include "engine/local_entry.h"
#include "engine/path_handle.h"
#include "platform/read_folder.h"
#include "platform/small_file.h"
#include "platform/user_folders.h"

namespace lokka {

namespace {

// Far more names than any folder's ".hidden" lists; past it the file is ignored.
constexpr std::size_t kHiddenFileLimit = std::size_t{1} << 20;

// Large folders share these steps between a few threads: each child is
// independent, and the kernel serves stat calls in parallel.
constexpr std::size_t kShare = 4096;

// One stat per child.
void statEntries(int fd, const std::string& folderPath, std::vector<LocalEntry>& entries) {
  // The path is set before the stat, so an entry whose stat fails still has its path.
  shareWork(entries.size(), kShare, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      LocalEntry& entry = entries[i];
      entry.path = childPath(folderPath, entry.name);
      struct stat info;
      // Flags of 0 follow links: a link to a folder lists as a folder, and a dangling link fails
      // the stat and gets only its name and path from this step.
      if (::fstatat(fd, entry.name.c_str(), &info, 0) == 0) {
        entry.dir = S_ISDIR(info.st_mode);
        takeProperties(entry, info);
      }
    }
  });
}

// Moves each entry into its JSON form, leaving the vector's elements moved-from.
Json entriesJson(std::vector<LocalEntry>& entries) {
  Json::array_t list(entries.size());
  shareWork(entries.size(), kShare, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      list[i] = entryJson(std::move(entries[i]));
    }
  });
  return Json(std::move(list));
}

Json numberOrNull(const std::optional<std::int64_t>& number) {
  return number ? Json(*number) : Json(nullptr);
}

}  // namespace

// Purely textual, with no links resolved. A relative path is joined to the current directory; "."
// and empty segments drop, and ".." removes the segment before it and does nothing at the top, so
// "/a/./b/../c/" becomes "/a/c" and "/.." becomes "/".
std::string standardPath(const std::string& path) {
  std::string absolute = path;
  if (path.empty() || path.front() != '/') {
    std::error_code error;
    absolute = (std::filesystem::current_path(error) / path).string();
  }
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= absolute.size()) {
    auto end = absolute.find('/', start);
    if (end == std::string::npos) {
      end = absolute.size();
    }
    std::string segment = absolute.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) {
        segments.pop_back();
      }
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(std::move(segment));
    }
    start = end + 1;
  }
  std::string standard;
  for (const auto& segment : segments) {
    standard += "/" + segment;
  }
  return standard.empty() ? "/" : standard;
}

// One name per line; empty lines are skipped and nothing is trimmed, so a name followed by a
// carriage return or a space does not match.
std::unordered_set<std::string> hiddenNames(int folderFd) {
  std::unordered_set<std::string> names;
  const SmallFile file = readSmallFile(folderFd, ".hidden", kHiddenFileLimit);
  const std::string& content = file.bytes;
  std::size_t start = 0;
  while (start < content.size()) {
    auto end = content.find('\n', start);
    if (end == std::string::npos) {
      end = content.size();
    }
    if (end > start) {
      names.insert(content.substr(start, end - start));
    }
    start = end + 1;
  }
  return names;
}

Result<FolderListing> listFolder(const std::string& path, bool showHidden, const FileOrder& order) {
  FolderListing listing;
  const std::string folderPath = standardPath(path);
  // Holding the descriptor keeps .hidden, the child stats and the volume figures on this one
  // folder even if its path changes meanwhile.
  const UniqueFd fd(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    return Error::failure(kNoFolderAccess);
  }
  const auto hidden = showHidden ? std::unordered_set<std::string>{} : hiddenNames(fd.get());

  std::vector<LocalEntry>& entries = listing.entries;
  const int readError = readFolder(fd.get(), [&](const FolderEntry& item) {
    // Without showHidden, names starting with a dot and names listed in .hidden are left out.
    if (!showHidden && (item.name[0] == '.' || hidden.count(std::string(item.name)) != 0)) {
      return true;
    }
    LocalEntry entry;
    entry.name = item.name;
    entries.push_back(std::move(entry));
    return true;
  });
  statEntries(fd.get(), folderPath, entries);
  if (readError != 0) {
    // A folder that fails part way is as unreadable as one that cannot be opened.
    return Error::failure(kNoFolderAccess);
  }
  order.sort(
      entries, [](const LocalEntry& e) -> const std::string& { return e.name; },
      [](const LocalEntry& e) { return e.dir; });

  listing.path = folderPath;
  // The root has no parent, so parent stays unset and is written as null.
  if (folderPath != "/") {
    listing.parent = parentOf(folderPath);
  }
  struct statvfs volume;
  if (::fstatvfs(fd.get(), &volume) == 0) {
    // f_bavail counts the blocks free to unprivileged users; 1000 of them at a fragment size of
    // 4096 give 4096000 bytes. When fstatvfs fails, both figures stay unset and are written as
    // null.
    listing.free = static_cast<std::int64_t>(volume.f_bavail * volume.f_frsize);
    listing.total = static_cast<std::int64_t>(volume.f_blocks * volume.f_frsize);
  }
  return listing;
}

Json listingJson(FolderListing listing) {
  Json object{{"entries", entriesJson(listing.entries)},
              {"free", numberOrNull(listing.free)},
              {"total", numberOrNull(listing.total)}};
  // The uri and parentUri keys appear only when pathHandle yields a handle.
  if (auto handle = pathHandle(listing.path)) {
    object["uri"] = std::move(*handle);
  }
  if (listing.parent) {
    if (auto handle = pathHandle(*listing.parent)) {
      object["parentUri"] = std::move(*handle);
    }
  }
  object["path"] = displayText(std::move(listing.path));
  object["parent"] = listing.parent ? Json(displayText(std::move(*listing.parent))) : Json(nullptr);
  return object;
}

std::string listingText(FolderListing listing) {
  std::string text = "{\"entries\":";
  text += entriesText(listing.entries);
  // Swapping with an empty vector frees the entries' memory before the rest is written.
  std::vector<LocalEntry>().swap(listing.entries);
  JsonWriter out(text);
  out.raw(",\"free\":");
  out.value(numberOrNull(listing.free));
  // Both handles are taken before displayText moves path and parent out, since the moved-from
  // strings would then be empty.
  const auto parentHandle = listing.parent ? pathHandle(*listing.parent) : std::nullopt;
  const auto handle = pathHandle(listing.path);
  out.raw(",\"parent\":");
  out.value(listing.parent ? Json(displayText(std::move(*listing.parent))) : Json(nullptr));
  if (parentHandle) {
    out.raw(",\"parentUri\":");
    out.value(Json(*parentHandle));
  }
  out.raw(",\"path\":");
  out.value(Json(displayText(std::move(listing.path))));
  out.raw(",\"total\":");
  out.value(numberOrNull(listing.total));
  if (handle) {
    out.raw(",\"uri\":");
    out.value(Json(*handle));
  }
  out.raw("}");
  return text;
}

}  // namespace lokka
