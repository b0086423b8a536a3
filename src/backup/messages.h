#pragma once

#include <cstddef>
#include <string>

// The backup run's own texts for the user; the page shows them in a job's
// report and tests compare against them.
namespace lokka::backupmessage {

inline constexpr const char* kNoFolderPrefix = "Нет папки ";  // followed by the source's path
inline constexpr const char* kDiskName = "Диск";              // destination of a source with no last name

// A source that held files is empty now, or lies on another disk than before.
inline constexpr const char* kEmptiedSource = "Папка пуста или диск не подключён: ничего не удалено";

inline std::string massDeletion(std::size_t gone, std::size_t seen) {
  return "Ничего не удалено: на компьютере нет " + std::to_string(gone) + " из " + std::to_string(seen) +
         " объектов копии. Если так и нужно, нажмите «Удалить всё равно»";
}

}  // namespace lokka::backupmessage
