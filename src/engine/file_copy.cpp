#include "engine/file_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "common/unique_fd.h"
#include "engine/local_entry.h"
#include "engine/messages.h"
#include "platform/file_error.h"
#include "platform/file_mode_mask.h"
#include "platform/read_folder.h"

namespace lokka {

namespace {

// The names in an open folder; the errno of a read that failed part way, else 0.
int readNames(int folder, std::vector<std::string>& names) {
  return readFolder(folder, [&](const FolderEntry& item) {
    names.emplace_back(item.name);
    return true;
  });
}

using messages::kChangedMeanwhile;
using messages::kSpecialRefused;

bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// Failures that belong to the written side of a copy.
bool writeSideError(int errnum) {
  return errnum == ENOSPC || errnum == EDQUOT || errnum == EFBIG || errnum == EROFS;
}

// Identity and state of a source item when it was copied.
struct Seen {
  bool folder = false;
  struct timespec mtime {};
  off_t size = 0;
};
using Key = std::pair<dev_t, ino_t>;

Key keyOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

bool sameState(const Seen& seen, const struct stat& now) {
  if (seen.folder) {
    return S_ISDIR(now.st_mode);
  }
  return !S_ISDIR(now.st_mode) && seen.size == now.st_size && seen.mtime.tv_sec == now.st_mtim.tv_sec &&
         seen.mtime.tv_nsec == now.st_mtim.tv_nsec;
}

// The permissions of a copy. Of the user's own files they are kept. A copy of
// someone else's file is the user's own now: as with cp, it carries no
// set-user-ID or set-group-ID bit and the umask applies, so a world-writable
// set-user-ID tool from a stick does not become the user's. A copy that only
// landed in another group loses its set-group-ID bit.
mode_t copiedMode(const struct stat& source, const struct stat& copy, mode_t mask) {
  const mode_t mode = source.st_mode & 07777;
  if (copy.st_uid != source.st_uid) {
    return mode & ~(S_ISUID | S_ISGID) & ~mask;
  }
  if (copy.st_gid != source.st_gid) {
    return mode & ~S_ISGID;
  }
  return mode;
}

// `ours` is false for a copy of someone else's file: its file capabilities
// would grant the user's copy privileges as a set-user-ID bit would.
void copyExtendedAttributes(int from, int to, bool ours) {
  const ssize_t length = ::flistxattr(from, nullptr, 0);
  if (length <= 0) {
    return;
  }
  std::vector<char> names(static_cast<std::size_t>(length));
  const ssize_t listed = ::flistxattr(from, names.data(), names.size());
  if (listed <= 0) {
    return;
  }
  std::vector<char> value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(listed);) {
    const char* name = names.data() + at;
    at += std::char_traits<char>::length(name) + 1;
    if (!ours && std::string_view(name) == "security.capability") {
      continue;
    }
    const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
    if (size < 0) {
      continue;
    }
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
    if (got >= 0) {
      // Best effort, as a file manager does: the target may not take them.
      ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0);
    }
  }
}

// Bytes between two looks at the cancel flag.
constexpr std::size_t kCopyStep = std::size_t{8} << 20;

// Copies the bytes; 0, ECANCELED, or the errno of the failure with
// `readSide` telling which side it came from.
int copyBytes(int from, int to, bool& readSide, const CancelToken* cancel, const BytesCopied& copied) {
  bool plain = false;
  bool any = false;
  std::size_t sinceLook = 0;
  for (;;) {
    if (sinceLook >= kCopyStep) {
      sinceLook = 0;
      if (cancel && cancel->isCancelled()) {
        return ECANCELED;
      }
    }
    if (!plain) {
      const ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, kCopyStep, 0);
      if (moved > 0) {
        any = true;
        sinceLook += static_cast<std::size_t>(moved);
        if (copied) {
          copied(moved);
        }
        continue;
      }
      if (moved == 0) {
        return 0;
      }
      if (errno == EINTR) {
        continue;
      }
      // Kernels and file systems that cannot do it say so before any byte moved.
      if (!any && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                   errno == EBADF || errno == EPERM)) {
        plain = true;
        continue;
      }
      readSide = !writeSideError(errno);
      return errno;
    }
    char buffer[1 << 16];
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      readSide = true;
      return got == 0 ? 0 : errno;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t written = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
      if (written < 0 && errno == EINTR) {
        continue;
      }
      if (written < 0) {
        readSide = false;
        return errno;
      }
      done += written;
    }
    sinceLook += static_cast<std::size_t>(got);
    if (copied) {
      copied(got);
    }
  }
}

class TreeCopy {
 public:
  TreeCopy(bool forMove, const CancelToken* cancel, const BytesCopied& copied)
      : forMove_(forMove), cancel_(cancel), copiedBytes_(copied) {}

  Result<void> item(const std::string& source, const std::string& target, bool top) {
    if (cancel_ && cancel_->isCancelled()) {
      return Error::cancelled();
    }
    struct stat info;
    if (::lstat(source.c_str(), &info) != 0) {
      return fileError(errno, source);
    }
    if (S_ISLNK(info.st_mode)) {
      return link(source, target, info);
    }
    if (S_ISDIR(info.st_mode)) {
      return folder(source, target);
    }
    if (S_ISREG(info.st_mode)) {
      return file(source, target);
    }
    return special(source, target, info, top);
  }

  // Takes away what this copy made, newest first, so contents go before their folder.
  void undo() {
    // A finished subfolder already has its own, maybe read-only, permissions.
    for (const auto& [target, isFolder] : made_) {
      if (isFolder) {
        ::chmod(target.c_str(), 0700);
      }
    }
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      ::unlinkat(AT_FDCWD, it->first.c_str(), it->second ? AT_REMOVEDIR : 0);
    }
    made_.clear();
  }

  // Removes the source of a finished copy: only the items copied, and only
  // while they are as they were copied. Anything new or changed stays.
  Result<void> removeSource(const std::string& source) {
    UniqueFd parent(::open(parentOf(source).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) {
      return fileError(errno, parentOf(source));
    }
    return remove(parent.get(), lastComponent(source), source);
  }

 private:
  // For a folder or a special node just made at `target`; links have no mode.
  void setMode(const std::string& target, const struct stat& source) {
    struct stat made;
    if (::lstat(target.c_str(), &made) == 0 && !S_ISLNK(made.st_mode)) {
      ::chmod(target.c_str(), copiedMode(source, made, mask_));
    }
  }
  void madeItem(const std::string& target, bool isFolder) { made_.emplace_back(target, isFolder); }
  void copied(const struct stat& info) {
    seen_[keyOf(info)] = Seen{S_ISDIR(info.st_mode), info.st_mtim, info.st_size};
  }

  Result<void> link(const std::string& source, const std::string& target, const struct stat& info) {
    std::vector<char> buffer(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    for (;;) {
      const ssize_t length = ::readlink(source.c_str(), buffer.data(), buffer.size());
      if (length < 0) {
        return fileError(errno, source);
      }
      if (static_cast<std::size_t>(length) < buffer.size()) {
        buffer[static_cast<std::size_t>(length)] = '\0';
        break;
      }
      buffer.resize(buffer.size() * 2);
    }
    if (::symlink(buffer.data(), target.c_str()) != 0) {
      return creationError(errno, target);
    }
    madeItem(target, false);
    copied(info);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return Result<void>::success();
  }

  Result<void> file(const std::string& source, const std::string& target) {
    // Non-blocking and without following: if a pipe or link took the file's
    // place since the look, the open neither waits nor leads elsewhere.
    UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    if (!from) {
      return fileError(errno == ELOOP ? ENOTSUP : errno, source);
    }
    struct stat info;
    if (::fstat(from.get(), &info) != 0) {
      return fileError(errno, source);
    }
    if (!S_ISREG(info.st_mode)) {
      return fileError(ENOTSUP, source);
    }
    UniqueFd to(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!to) {
      return creationError(errno, target);
    }
    bool readSide = true;
    if (const int failure = copyBytes(from.get(), to.get(), readSide, cancel_, copiedBytes_)) {
      // A cut-off file would pass for a whole one: it goes.
      ::unlink(target.c_str());
      return failure == ECANCELED ? Error::cancelled() : fileError(failure, readSide ? source : target);
    }
    struct stat made;
    if (::fstat(to.get(), &made) != 0) {
      const int failure = errno;
      ::unlink(target.c_str());
      return fileError(failure, target);
    }
    copyExtendedAttributes(from.get(), to.get(), made.st_uid == info.st_uid);
    ::fchmod(to.get(), copiedMode(info, made, mask_));
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::futimens(to.get(), times);
    // Some file systems tell of a full disk only when the file is closed.
    if (to.reset() != 0 && errno != EINTR) {
      const int failure = errno;
      ::unlink(target.c_str());
      return fileError(failure, target);
    }
    madeItem(target, false);
    copied(info);
    return Result<void>::success();
  }

  Result<void> folder(const std::string& source, const std::string& target) {
    UniqueFd handle(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!handle) {
      return fileError(errno, source);
    }
    struct stat info;
    if (::fstat(handle.get(), &info) != 0) {
      return fileError(errno, source);
    }
    // Private while it fills; its own permissions come last, so that a
    // read-only folder can still be filled.
    if (::mkdir(target.c_str(), 0700) != 0) {
      return creationError(errno, target);
    }
    madeItem(target, true);
    // Names first, then the copy, so that no descriptor stays open per level.
    std::vector<std::string> names;
    if (const int failed = readNames(handle.get(), names); failed != 0) {
      return fileError(failed, source);
    }
    (void)handle.reset();
    for (const auto& name : names) {
      auto done = item(childPath(source, name), childPath(target, name), false);
      if (!done) {
        return done;
      }
    }
    setMode(target, info);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::utimensat(AT_FDCWD, target.c_str(), times, 0);
    copied(info);
    return Result<void>::success();
  }

  // Pipes, sockets and devices hold no content on disk: a new node of the same
  // kind is their copy. Making a device needs privilege; without it a copy
  // leaves the device out, but a move must not, or the source would lose it.
  Result<void> special(const std::string& source, const std::string& target, const struct stat& info,
                       bool top) {
    if (::mknod(target.c_str(), (info.st_mode & S_IFMT) | 0600, info.st_rdev) != 0) {
      const int failure = errno;
      if (failure == EEXIST || failure == ENOENT || failure == ENOTDIR) {
        return creationError(failure, target);
      }
      if (top || forMove_) {
        return Error::failure(std::string(kSpecialRefused) + ": «" + displayText(lastComponent(source)) +
                              "»");
      }
      return Result<void>::success();
    }
    madeItem(target, false);
    setMode(target, info);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
    copied(info);
    return Result<void>::success();
  }

  // `name` in the open folder `parentFd`; `path` only names it in errors.
  Result<void> remove(int parentFd, const std::string& name, const std::string& path) {
    struct stat info;
    if (::fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // Already gone: nothing of it is lost.
      return errno == ENOENT ? Result<void>::success() : Result<void>(fileError(errno, path));
    }
    auto seen = seen_.find(keyOf(info));
    if (seen == seen_.end() || !sameState(seen->second, info)) {
      return Error::failure(std::string(kChangedMeanwhile) + ": «" + displayText(name) + "»");
    }
    if (!S_ISDIR(info.st_mode)) {
      if (::unlinkat(parentFd, name.c_str(), 0) != 0) {
        return fileError(errno, path);
      }
      return Result<void>::success();
    }
    UniqueFd handle(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened;
    if (!handle || ::fstat(handle.get(), &opened) != 0 || keyOf(opened) != keyOf(info)) {
      return fileError(handle ? ESTALE : errno, path);
    }
    std::vector<std::string> names;
    const int unread = readNames(handle.get(), names);
    // Everything copied goes; the first item that must stay is reported, and
    // its folder stays with it.
    std::optional<Error> first;
    for (const auto& child : names) {
      auto removed = remove(handle.get(), child, childPath(path, child));
      if (!removed && !first) {
        first = removed.error();
      }
    }
    if (first) {
      return *first;
    }
    if (unread != 0) {
      return fileError(unread, path);
    }
    if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0) {
      return fileError(errno, path);
    }
    return Result<void>::success();
  }

  bool forMove_;
  const mode_t mask_ = fileModeMask();
  const CancelToken* cancel_;
  const BytesCopied& copiedBytes_;
  std::vector<std::pair<std::string, bool>> made_;  // target, is a folder
  std::map<Key, Seen> seen_;
};

}  // namespace

Error creationError(int errnum, const std::string& target) {
  switch (errnum) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case EROFS:
      return fileError(errnum, parentOf(target));
    default:
      return fileError(errnum, target);
  }
}

namespace {

// Links are not followed, so a loop of them ends.
int64_t folderBytes(int folder, const CancelToken* cancel) {
  int64_t sum = 0;
  (void)readFolder(folder, [&](const FolderEntry& item) {
    if (cancel && cancel->isCancelled()) {
      return false;
    }
    struct stat info {};
    if (::fstatat(folder, item.name.data(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return true;
    }
    if (S_ISREG(info.st_mode)) {
      sum += static_cast<int64_t>(info.st_size);
    } else if (S_ISDIR(info.st_mode)) {
      const UniqueFd inner(
          ::openat(folder, item.name.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (inner) {
        sum += folderBytes(inner.get(), cancel);
      }
    }
    return true;
  });
  return sum;
}

}  // namespace

int64_t treeBytes(const std::string& path, const CancelToken* cancel) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return 0;
  }
  if (!S_ISDIR(info.st_mode)) {
    return S_ISREG(info.st_mode) ? static_cast<int64_t>(info.st_size) : 0;
  }
  const UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return folder ? folderBytes(folder.get(), cancel) : 0;
}

Result<void> copyItem(const std::string& source, const std::string& target, const CancelToken* cancel,
                      const BytesCopied& copied) {
  return TreeCopy(false, cancel, copied).item(source, target, true);
}

Result<void> moveAcross(const std::string& source, const std::string& target, const CancelToken* cancel,
                        const BytesCopied& copied) {
  TreeCopy copy(true, cancel, copied);
  auto made = copy.item(source, target, true);
  if (!made) {
    copy.undo();
    return made;
  }
  return copy.removeSource(source);
}

// 0 or the errno of the failure.
static int renameNoReplace(const std::string& source, const std::string& target) {
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  const int failure = errno;
  if (failure == EINVAL && !exists(target)) {
    // Some file systems do not know RENAME_NOREPLACE; the look just made is the guard there.
    return ::rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
  }
  return failure;
}

// A failed rename names what it failed on: a missing source is the source, a
// missing or closed folder to put it in is that folder.
static Error renameError(int errnum, const std::string& source, const std::string& target) {
  if (errnum == ENOENT && exists(source)) {
    return fileError(ENOENT, parentOf(target));
  }
  if (errnum == EEXIST) {
    return fileError(EEXIST, target);
  }
  return fileError(errnum, source);
}

Result<void> renameItem(const std::string& source, const std::string& target) {
  if (const int failure = renameNoReplace(source, target)) {
    return renameError(failure, source, target);
  }
  return Result<void>::success();
}

Result<void> moveItem(const std::string& source, const std::string& target, const CancelToken* cancel,
                      const BytesCopied& copied) {
  const int failure = renameNoReplace(source, target);
  if (failure == 0) {
    return Result<void>::success();
  }
  if (failure == EXDEV) {
    return moveAcross(source, target, cancel, copied);
  }
  return renameError(failure, source, target);
}

}  // namespace lokka
