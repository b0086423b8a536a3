/*
 * Turns each given source into the absolute path without trailing slashes that a run uses, then
 * takes its last piece as the destination name, remembering the names already handed out so that a
 * repeat gets a number.
 */
#include "backup/folder_names.h"

#include <filesystem>
#include <unordered_set>

#include "backup/messages.h"

namespace lokka {

std::string backupSourcePath(const std::string& given) {
  std::string path = given;
  if (!path.empty() && path.front() != '/') {
    std::error_code ignored;
    auto absolute = std::filesystem::absolute(path, ignored);
    if (!ignored) {
      path = absolute.string();
    }
  }
  // A lone "/" is kept as it is, so its last piece is empty and it becomes the disk name.
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

std::vector<std::string> backupFolderNames(const std::vector<std::string>& sources) {
  std::vector<std::string> names;
  std::unordered_set<std::string> used;
  for (const auto& given : sources) {
    const std::string path = backupSourcePath(given);
    const auto slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) {
      base = backupmessage::kDiskName;
    }
    std::string name = base;
    // The counter starts at 2: sources "/a/x" and "/b/x" give "x", then "x 2".
    for (int counter = 2; used.contains(name); ++counter) {
      name = base + " " + std::to_string(counter);
    }
    used.insert(name);
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace lokka
