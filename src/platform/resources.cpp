#include "platform/resources.h"

#include <cstdlib>
#include <system_error>

namespace lokka {

std::filesystem::path resourceFolder() {
  if (const char* chosen = std::getenv("LOKKA_RESOURCES"); chosen && *chosen) {
    return chosen;
  }
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  const auto folder = executable.parent_path();
  const std::filesystem::path candidates[] = {folder / "resources",
                                              (folder / ".." / "share" / "lokka").lexically_normal()};
  for (const auto& candidate : candidates) {
    if (std::filesystem::is_directory(candidate / "web", error)) {
      return candidate;
    }
  }
  return candidates[1];
}

}  // namespace lokka
