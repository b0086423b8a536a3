#include "engine/file_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "engine/local_entry.h"
#include "platform/file_error.h"
#include "platform/folder_handle.h"

namespace lokka {

namespace {

using GFilePtr = std::unique_ptr<GFile, decltype(&g_object_unref)>;

GFilePtr gfile(const std::string& path) { return GFilePtr(g_file_new_for_path(path.c_str()), &g_object_unref); }

Result<void> copyFile(const std::string& source, const std::string& target) {
  auto from = gfile(source);
  auto to = gfile(target);
  GError* raw = nullptr;
  // Without G_FILE_COPY_OVERWRITE GIO creates the target exclusively.
  const auto flags = static_cast<GFileCopyFlags>(G_FILE_COPY_NOFOLLOW_SYMLINKS | G_FILE_COPY_ALL_METADATA);
  if (g_file_copy(from.get(), to.get(), flags, nullptr, nullptr, nullptr, &raw)) {
    return Result<void>::success();
  }
  std::unique_ptr<GError, decltype(&g_error_free)> error(raw, &g_error_free);
  return fileError(error.get(), source);
}

Result<void> copyLink(const std::string& source, const std::string& target, const struct stat& info) {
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
    return fileError(errno, target);
  }
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  ::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
  return Result<void>::success();
}

Result<void> copyTree(const std::string& source, const std::string& target, bool top);

Result<void> copyFolder(const std::string& source, const std::string& target, const struct stat& info) {
  // Private while it fills; its own permissions come last, so that a
  // read-only folder can still be filled.
  if (::mkdir(target.c_str(), 0700) != 0) {
    return fileError(errno, target);
  }
  std::vector<std::string> names;
  {
    // Names first, then the copy, so that no descriptor stays open per level.
    FolderHandle folder(::opendir(source.c_str()));
    if (!folder) {
      return fileError(errno, source);
    }
    for (;;) {
      errno = 0;
      const dirent* item = ::readdir(folder.get());
      if (!item) {
        if (errno != 0) {
          return fileError(errno, source);
        }
        break;
      }
      const std::string name = item->d_name;
      if (name != "." && name != "..") {
        names.push_back(name);
      }
    }
  }
  for (const auto& name : names) {
    auto copied = copyTree(childPath(source, name), childPath(target, name), false);
    if (!copied) {
      return copied;
    }
  }
  ::chmod(target.c_str(), info.st_mode & 07777);
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  ::utimensat(AT_FDCWD, target.c_str(), times, 0);
  return Result<void>::success();
}

Result<void> copyTree(const std::string& source, const std::string& target, bool top) {
  struct stat info;
  if (::lstat(source.c_str(), &info) != 0) {
    return fileError(errno, source);
  }
  if (S_ISLNK(info.st_mode)) {
    return copyLink(source, target, info);
  }
  if (S_ISDIR(info.st_mode)) {
    return copyFolder(source, target, info);
  }
  if (S_ISREG(info.st_mode)) {
    return copyFile(source, target);
  }
  if (top) {
    return fileError(ENOTSUP, source);
  }
  return Result<void>::success();
}

bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

Result<void> copyItem(const std::string& source, const std::string& target) { return copyTree(source, target, true); }

Result<void> moveAcross(const std::string& source, const std::string& target) {
  const bool targetWasThere = exists(target);
  auto copied = copyItem(source, target);
  if (!copied) {
    if (!targetWasThere) {
      std::error_code ignored;
      std::filesystem::remove_all(target, ignored);
    }
    return copied;
  }
  std::error_code error;
  std::filesystem::remove_all(source, error);
  if (error) {
    return fileError(error.value(), source);
  }
  return Result<void>::success();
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

Result<void> renameItem(const std::string& source, const std::string& target) {
  if (const int failure = renameNoReplace(source, target)) {
    return fileError(failure, source);
  }
  return Result<void>::success();
}

Result<void> moveItem(const std::string& source, const std::string& target) {
  const int failure = renameNoReplace(source, target);
  if (failure == 0) {
    return Result<void>::success();
  }
  if (failure == EXDEV) {
    return moveAcross(source, target);
  }
  return fileError(failure, source);
}

}  // namespace lokka
