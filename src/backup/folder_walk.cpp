/*
 * Walks folders depth first on a stack of levels from the root to the current folder, each holding
 * its descriptor, device and inode, pending subfolder names and relative path length. After each
 * folder that next gives, the caller calls enter to queue its subfolders. next then opens them one
 * by one and pops finished levels, reopening closed ones on the way up.
 */
#include "backup/folder_walk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace lokka {

namespace {

// O_NOFOLLOW makes a symbolic link standing in for a subfolder fail to open instead of leading
// elsewhere.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool sameFolder(int fd, dev_t device, ino_t inode) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

}  // namespace

FolderWalk::FolderWalk(int root, Failed failed) : failed_(std::move(failed)) {
  Level level;
  level.fd = root;
  struct stat info {};
  if (::fstat(root, &info) == 0) {
    level.device = info.st_dev;
    level.inode = info.st_ino;
  }
  levels_.push_back(std::move(level));
}

int FolderWalk::folder() const { return levels_.back().fd; }

void FolderWalk::enter(std::vector<std::string> subfolders) {
  levels_.back().subfolders = std::move(subfolders);
  levels_.back().nextSubfolder = 0;
}

bool FolderWalk::next() {
  if (!started_) {
    started_ = true;
    return levels_.front().fd >= 0;
  }
  while (!levels_.empty()) {
    Level& top = levels_.back();
    if (top.fd >= 0 && top.nextSubfolder < top.subfolders.size()) {
      std::string name = std::move(top.subfolders[top.nextSubfolder++]);
      if (openChild(name)) {
        return true;
      }
      // A subfolder that failed to open has already been reported; the loop moves on to its next
      // sibling.
      continue;
    }
    leaveLevel();
  }
  return false;
}

bool FolderWalk::openChild(const std::string& name) {
  std::string path = relative_.empty() ? name : relative_ + "/" + name;
  UniqueFd child(::openat(levels_.back().fd, name.c_str(), kFolderFlags));
  struct stat info {};
  if (!child || ::fstat(child.get(), &info) != 0) {
    failed_(path, errno);
    return false;
  }
  Level level;
  level.name = name;
  level.fd = child.get();
  level.owned = std::move(child);
  level.device = info.st_dev;
  level.inode = info.st_ino;
  level.pathLength = path.size();
  relative_ = std::move(path);
  levels_.push_back(std::move(level));
  // The level that just fell out of the open window is let go; the root is the caller's.
  if (levels_.size() > kOpenLevels + 1) {
    // With 34 levels on the stack, index 1 is closed, so the top 32 levels plus the caller's root
    // stay open.
    Level& old = levels_[levels_.size() - 1 - kOpenLevels];
    if (old.owned) {
      old.owned.reset();
      old.fd = -1;
    }
  }
  return true;
}

void FolderWalk::leaveLevel() {
  Level left = std::move(levels_.back());
  levels_.pop_back();
  if (levels_.empty()) {
    relative_.clear();
    return;
  }
  Level& parent = levels_.back();
  relative_.resize(parent.pathLength);
  if (parent.fd >= 0) {
    return;
  }
  // With nothing left below it, the parent is opened again only the cheap
  // way, so that its own parent can be reached the same way in turn.
  const bool pending = parent.nextSubfolder < parent.subfolders.size();
  // With no subfolders pending, a failed reopen is silent: the parent stays at -1, and reopening
  // its own parent then has no child descriptor to climb from.
  if (!regain(levels_.size() - 1, left.fd, pending) && pending) {
    failed_(relative_, errno);
    parent.subfolders.clear();
  }
}

bool FolderWalk::regain(std::size_t index, int child, bool byName) {
  Level& level = levels_[index];
  if (child >= 0) {
    UniqueFd up(::openat(child, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The ".." must carry the recorded device and inode, so a child moved into another folder does
    // not lead to the wrong parent.
    if (up && sameFolder(up.get(), level.device, level.inode)) {
      level.fd = up.get();
      level.owned = std::move(up);
      return true;
    }
  }
  if (!byName) {
    return false;
  }
  // The child was moved elsewhere: down again by name from the nearest open level.
  std::size_t from = index;
  while (from > 0 && levels_[from].fd < 0) {
    --from;
  }
  if (levels_[from].fd < 0) {
    errno = ENOENT;
    return false;
  }
  UniqueFd current;
  int at = levels_[from].fd;
  for (std::size_t step = from + 1; step <= index; ++step) {
    UniqueFd down(::openat(at, levels_[step].name.c_str(), kFolderFlags));
    if (!down) {
      return false;
    }
    // Each step is checked against its recorded identity, so a name that now refers to another
    // folder fails with ENOENT.
    if (!sameFolder(down.get(), levels_[step].device, levels_[step].inode)) {
      errno = ENOENT;
      return false;
    }
    current = std::move(down);
    at = current.get();
  }
  level.fd = current.get();
  level.owned = std::move(current);
  return true;
}

}  // namespace lokka
