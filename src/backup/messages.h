#pragma once

#include <cstddef>
#include <string>

// The backup run's own texts for the user; the page shows them in a job's
// report and tests compare against them.
namespace lokka::backupmessage {

inline constexpr const char* kNoFolderPrefix = "Нет папки ";  // followed by the source's path
inline constexpr const char* kDiskName = "Диск";              // destination of a source with no last name

inline std::string tooDeep(std::size_t levels) {
  return "Папки вложены слишком глубоко: больше " + std::to_string(levels) + " уровней";
}

}  // namespace lokka::backupmessage
