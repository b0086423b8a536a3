#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/unique_fd.h"

namespace lokka {

// The folders below an open root, each before its subfolders, at any depth.
// Each folder is opened below its parent without following links. Only the
// last few levels stay open: an older one is opened again through ".." of
// its child, or else by its names from the nearest open level, and must be
// the folder it was. So descriptors stay few at any depth, and the memory
// held per level is its name and its subfolders' names.
class FolderWalk {
 public:
  // A subfolder that could not be opened (or a level that could not be
  // opened again): its path below the root and the errno. Nothing below it is walked.
  using Failed = std::function<void(const std::string& relative, int error)>;

  // Levels held open at once.
  static constexpr std::size_t kOpenLevels = 32;

  // `root` stays the caller's and must outlive the walk.
  FolderWalk(int root, Failed failed);

  // Moves to the next folder; false when the walk is over. The first call gives the root.
  bool next();
  // The current folder: open, and its path below the root ("" for the root).
  [[nodiscard]] int folder() const;
  [[nodiscard]] const std::string& relative() const { return relative_; }
  // The current folder's subfolders, walked next in this order.
  void enter(std::vector<std::string> subfolders);

 private:
  struct Level {
    std::string name;
    UniqueFd owned;  // empty for the root and for a level let go
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::size_t pathLength = 0;  // of relative_ when this level is current
    std::vector<std::string> subfolders;
    std::size_t nextSubfolder = 0;
  };

  bool openChild(const std::string& name);
  void leaveLevel();
  // Opens levels_[index] again through `child` (its open child, or -1),
  // else, when `byName`, by names from the nearest open level.
  bool regain(std::size_t index, int child, bool byName);

  Failed failed_;
  std::vector<Level> levels_;
  std::string relative_;
  bool started_ = false;
};

}  // namespace lokka
