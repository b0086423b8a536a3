/*
 * Builds the ordered list of candidate resource folders from an environment override, the
 * executable's location and the configured install folder, then picks the first that holds a "web"
 * folder.
 */
#include "platform/resources.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace lokka {

std::vector<std::filesystem::path> resourceFolders() {
  if (const char* chosen = std::getenv("LOKKA_RESOURCES"); chosen && *chosen) {
    return {std::filesystem::path(chosen)};
  }
  std::vector<std::filesystem::path> folders;
  std::error_code error;
  // A failed read of /proc/self/exe just skips the three executable-relative candidates.
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && executable.has_parent_path()) {
    const auto folder = executable.parent_path();
    folders.push_back(folder / "resources");
    folders.push_back(folder);
    folders.push_back((folder / ".." / "share" / "lokka").lexically_normal());
  }
  const std::filesystem::path installed(LOKKA_DATA_DIR);
  // The install folder is added only when not already listed, so the same folder is not tried
  // twice.
  if (std::find(folders.begin(), folders.end(), installed) == folders.end()) {
    folders.push_back(installed);
  }
  return folders;
}

std::filesystem::path resourceFolder() {
  const auto folders = resourceFolders();
  std::error_code error;
  for (const auto& folder : folders) {
    if (std::filesystem::is_directory(folder / "web", error)) {
      return folder;
    }
  }
  // The list is never empty, so this falls back to its last entry.
  return folders.back();
}

}  // namespace lokka
