#include "engine/file_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include "engine/file_copy.h"
#include "engine/local_entry.h"
#include "engine/messages.h"
#include "engine/names.h"
#include "platform/file_error.h"
#include "platform/trash.h"

namespace lokka {

namespace {

using messages::kIntoItself;
using messages::kNameTaken;

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

bool within(const std::string& folder, const std::string& path) {
  if (folder == "/") {
    return !path.empty() && path.front() == '/';
  }
  return path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0;
}

// The item's own canonical path: its folder resolved, its last component kept,
// so that a link is the link and not what it points to.
std::string canonicalItem(const std::string& path) {
  const std::string item = withoutTrailingSlash(path);
  const std::string name = lastComponent(item);
  if (name.empty() || name == "." || name == "..") {
    return names::real(item).string();
  }
  return childPath(names::real(parentOf(item)).string(), name);
}

// True when `to` is `item` or below it, spelled as given or on disk: a
// trailing slash, a "." or a link must not let a folder be copied into
// itself, which would never end.
bool putsInsideItself(const std::string& item, const std::string& to) {
  if (to == item || to.rfind(item + "/", 0) == 0) {
    return true;
  }
  return within(canonicalItem(item), names::real(to).string());
}

Error missingPath() { return fileError(ENOENT, ""); }

}  // namespace

Result<void> createFolder(const std::string& path, const std::string& name) {
  if (path.empty()) {
    return missingPath();
  }
  const std::string target = childPath(path, names::clean(name));
  if (::mkdir(target.c_str(), 0777) != 0) {
    return creationError(errno, target);
  }
  return Result<void>::success();
}

Result<void> renameInPlace(const std::string& path, const std::string& name) {
  const std::string source = withoutTrailingSlash(path);
  if (source.empty()) {
    return missingPath();
  }
  const std::string target = childPath(parentOf(source), names::clean(name));
  struct stat info;
  if (::lstat(target.c_str(), &info) == 0) {
    return Error::failure(kNameTaken);
  }
  auto moved = renameItem(source, target);
  if (!moved && ::lstat(target.c_str(), &info) == 0) {
    return Error::failure(kNameTaken);
  }
  return moved;
}

Result<void> trashAll(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    auto trashed = moveToTrash(path);
    if (!trashed) {
      return trashed;
    }
  }
  return Result<void>::success();
}

namespace {

// What the items will take to copy. A move within one file system is a
// rename, with nothing to copy.
int64_t bytesToCopy(const std::vector<std::string>& paths, const std::string& to, bool move,
                    const CancelToken* cancel) {
  struct stat folder;
  const bool known = ::stat(to.c_str(), &folder) == 0;
  int64_t total = 0;
  for (const auto& path : paths) {
    const std::string source = withoutTrailingSlash(path);
    struct stat item;
    if (move && known && ::lstat(source.c_str(), &item) == 0 && item.st_dev == folder.st_dev) {
      continue;
    }
    total += treeBytes(source, cancel);
  }
  return total;
}

}  // namespace

Result<void> copyItems(const std::vector<std::string>& paths, const std::string& to, bool move,
                       const CancelToken* cancel, const CopyProgress* progress,
                       std::vector<std::string>* placed) {
  int64_t total = 0;
  int64_t done = 0;
  BytesCopied copied;
  if (progress) {
    total = bytesToCopy(paths, to, move, cancel);
    progress->total(total);
    copied = [&](int64_t bytes) {
      done += bytes;
      if (done > total) {
        // A move that had to copy after all, or files that grew meanwhile.
        total = done;
        progress->total(total);
      }
      progress->done(done);
    };
  }
  for (const auto& path : paths) {
    if (path.empty() || to.empty()) {
      return missingPath();
    }
    if (putsInsideItself(path, to)) {
      return Error::failure(kIntoItself);
    }
    // A target folder that is missing or no folder is what the user must hear
    // about, not the item that was to go there.
    struct stat folder;
    if (::stat(to.c_str(), &folder) != 0) {
      return fileError(errno, to);
    }
    if (!S_ISDIR(folder.st_mode)) {
      return fileError(ENOTDIR, to);
    }
    const std::string source = withoutTrailingSlash(path);
    const std::string target = names::free(childPath(to, lastComponent(source))).string();
    auto moved = move ? moveItem(source, target, cancel, copied) : copyItem(source, target, cancel, copied);
    if (!moved) {
      return moved;
    }
    if (placed) {
      placed->push_back(target);
    }
  }
  return Result<void>::success();
}

}  // namespace lokka
