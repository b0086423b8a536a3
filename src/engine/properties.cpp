/*
 * Reads what the properties dialog shows of one item, and counts a folder's contents.
 * itemProperties describes the item itself with lstat, turns ids into names and mode bits into
 * text, and finds a regular file's type from its name alone. folderSize walks the tree with a
 * stack of paths, holding one descriptor at a time. It counts entries without following links and
 * reports folders it could not open or read.
 */
#include "engine/properties.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <vector>

#include "common/unique_fd.h"
#include "engine/local_entry.h"
#include "engine/messages.h"
#include "platform/content_type.h"
#include "platform/file_error.h"
#include "platform/read_folder.h"

namespace lokka {

namespace {

int64_t milliseconds(const timespec& time) {
  // Whole milliseconds, rounded down: 2 s and 999999999 ns give 2999.
  return static_cast<int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// "rwxr-x---", with the set-id and sticky bits where ls shows them.
std::string permissionText(mode_t mode) {
  std::string text = "---------";
  const std::array<mode_t, 9> bits = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP,
                                      S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (mode & bits[i]) {
      // "rwx"[i % 3] picks the letter for the bit's place: bit 4 (S_IWGRP) gives 'w' at text[4].
      text[i] = "rwx"[i % 3];
    }
  }
  if (mode & S_ISUID) {
    // Lowercase when the execute bit under it is set, uppercase when not: mode 04755 reads
    // "rwsr-xr-x", 04644 reads "rwSr--r--".
    text[2] = (mode & S_IXUSR) ? 's' : 'S';
  }
  if (mode & S_ISGID) {
    text[5] = (mode & S_IXGRP) ? 's' : 'S';
  }
  if (mode & S_ISVTX) {
    text[8] = (mode & S_IXOTH) ? 't' : 'T';
  }
  return text;
}

std::string octal(mode_t mode) {
  std::array<char, 8> text{};
  // Only permission and set-id/sticky bits are kept, so a regular file's 0100644 prints "0644";
  // four octal digits and the null fit the eight-character buffer.
  std::snprintf(text.data(), text.size(), "%04o", static_cast<unsigned>(mode & 07777));
  return text.data();
}

std::string userName(uid_t uid) {
  // If the entry does not fit this buffer the lookup fails and the numeric id is shown instead.
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return displayText(found->pw_name);
  }
  // Ids with no entry, or a failed lookup, show as the number, e.g. "1001".
  return std::to_string(uid);
}

std::string groupName(gid_t gid) {
  std::vector<char> buffer(16384);
  struct group entry;
  struct group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return displayText(found->gr_name);
  }
  return std::to_string(gid);
}

}  // namespace

Result<Json> itemProperties(const std::string& path) {
  struct stat info;
  // lstat, so a link is described itself and never its target.
  if (::lstat(path.c_str(), &info) != 0) {
    return fileError(errno, path);
  }
  Json properties = {{"name", displayText(lastComponent(path))},
                     {"path", displayText(path)},
                     {"dir", S_ISDIR(info.st_mode)},
                     {"size", S_ISREG(info.st_mode) ? static_cast<int64_t>(info.st_size) : 0},
                     {"mtime", milliseconds(info.st_mtim)},
                     {"atime", milliseconds(info.st_atim)},
                     {"ctime", milliseconds(info.st_ctim)},
                     {"mode", octal(info.st_mode)},
                     {"permissions", permissionText(info.st_mode)},
                     {"owner", userName(info.st_uid)},
                     {"group", groupName(info.st_gid)}};
  if (S_ISLNK(info.st_mode)) {
    std::array<char, 4096> target{};
    // One byte is held back and the copy uses the returned length, since readlink writes no
    // terminator; a longer target is cut at 4095 bytes.
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
    // A link whose target cannot be read still gets "link", as an empty string.
    properties["link"] = length >= 0 ? displayText(std::string(target.data(), length)) : "";
    properties["contentType"] = "inode/symlink";
    properties["type"] = messages::kLinkType;
    // Links return here, before the name-based type lookup applies to regular files.
    return properties;
  }
  if (S_ISDIR(info.st_mode)) {
    properties["contentType"] = "inode/directory";
    properties["type"] = messages::kFolderType;
  } else if (!S_ISREG(info.st_mode)) {
    properties["contentType"] = "";
    properties["type"] = messages::kSpecialFileType;
  } else {
    // By the name alone: the file is never opened for its type.
    const std::string type = contentTypeByName(path);
    properties["contentType"] = displayText(type);
    properties["type"] = displayText(contentTypeDescription(type));
  }
  return properties;
}

Result<FolderSize> folderSize(const std::string& path, const CancelToken& cancel) {
  struct stat top;
  if (::lstat(path.c_str(), &top) != 0) {
    return fileError(errno, path);
  }
  FolderSize size;
  if (!S_ISDIR(top.st_mode)) {
    size.files = 1;
    // A path that is not a folder counts as one file; only a regular file adds bytes.
    size.bytes = S_ISREG(top.st_mode) ? top.st_size : 0;
    return size;
  }
  // Folders wait their turn by path: one descriptor open at a time, however
  // deep the tree.
  std::vector<std::string> pending = {path};
  // Popping from the back makes the walk depth-first; the starting folder itself is not counted in
  // "folders".
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    // O_NOFOLLOW makes a folder swapped for a link after it was queued fail to open, so it is
    // counted unreadable rather than followed.
    const UniqueFd handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!handle) {
      ++size.unreadable;
      continue;
    }
    const int readError = readFolder(handle.get(), [&](const FolderEntry& item) {
      // Checked per entry, so a huge folder stops mid-listing once cancelled.
      if (cancel.isCancelled()) {
        return false;
      }
      struct stat info;
      // An entry gone between listing and fstatat is skipped without counting.
      if (::fstatat(handle.get(), item.name.data(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return true;
      }
      if (S_ISDIR(info.st_mode)) {
        ++size.folders;
        // Keeps children of "/" from getting a double slash: "/usr", not "//usr".
        pending.push_back(folder == "/" ? "/" + std::string(item.name)
                                        : folder + "/" + std::string(item.name));
      } else {
        ++size.files;
        if (S_ISREG(info.st_mode)) {
          size.bytes += info.st_size;
        }
      }
      return true;
    });
    // Cancellation wins over the partial counts, even when it came during the last folder.
    if (cancel.isCancelled()) {
      return Error::cancelled();
    }
    // A folder whose reading failed partway still keeps the entries already counted.
    if (readError != 0) {
      ++size.unreadable;
    }
  }
  return size;
}

}  // namespace lokka
