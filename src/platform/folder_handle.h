#pragma once

#include <dirent.h>

#include <memory>

namespace lokka {

struct CloseFolder {
  void operator()(DIR* folder) const { ::closedir(folder); }
};

// An open directory stream, closed with its descriptor when dropped.
using FolderHandle = std::unique_ptr<DIR, CloseFolder>;

}  // namespace lokka
