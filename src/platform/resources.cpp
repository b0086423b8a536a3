#include "platform/resources.h"

#include <cstdlib>
#include <system_error>

namespace lokka {

std::vector<std::filesystem::path> resourceFolders() {
  if (const char* chosen = std::getenv("LOKKA_RESOURCES")) {
    return {std::filesystem::path(chosen)};
  }
  std::vector<std::filesystem::path> folders;
  std::error_code error;
  auto binary = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && binary.has_parent_path()) {
    folders.push_back(binary.parent_path());
  }
  folders.emplace_back(LOKKA_DATA_DIR);
  return folders;
}

}  // namespace lokka
