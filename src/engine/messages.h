#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The engine's texts for the user, in one place so the page and the tests can
// rely on them.
namespace lokka::messages {

inline constexpr const char* kServerNotFound = "Сервер не найден";
inline constexpr const char* kServerFallbackName = "Сервер";
inline constexpr const char* kAddressScheme = "Адрес должен начинаться с http:// или https://";
inline constexpr const char* kAccountServerFixed = "Сервер аккаунта меняется только входом в аккаунт";

inline constexpr const char* kNameTaken = "Файл с таким именем уже есть";
inline constexpr const char* kBookmarkNotFolder = "В закладки можно добавить только папку";
inline constexpr const char* kBookmarksUnwritable = "Не удалось изменить закладки";
inline constexpr const char* kCannotOpenWith = "Не удалось открыть файл этой программой";
// Kinds of items the properties name themselves.
inline constexpr const char* kFolderType = "Папка";
inline constexpr const char* kLinkType = "Ссылка";
inline constexpr const char* kSpecialFileType = "Особый файл";
inline constexpr const char* kIntoItself = "Папку нельзя поместить внутрь неё самой";
inline constexpr const char* kSpecialRefused = "Не удалось создать особый файл (канал, сокет или устройство)";
inline constexpr const char* kChangedMeanwhile =
    "Файл изменился во время переноса и остался на прежнем месте";
inline constexpr const char* kNoFolderAccess =
    "Нет доступа к папке. Разрешите Lokka доступ к файлам в настройках системы";
inline constexpr const char* kUntitled = "Без названия";
inline constexpr const char* kNotInTrash = "Этого нет в корзине: откройте корзину заново";

// The reason given for keeping the computer awake while tasks run.
inline constexpr const char* kTransferActivity = "Передача файлов";
inline constexpr const char* kBackupActivity = "Резервное копирование";
inline constexpr const char* kCopyActivity = "Копирование файлов";

// The name of a backup job saved without one.
inline constexpr const char* kBackupName = "Резервная копия";
inline constexpr const char* kUnnamedJob = "Без названия";
// A run of the job holds its lock in another process.
inline std::string backupRunsElsewhere(const std::string& name) {
  return "Задание «" + name + "» уже выполняется в другом окне или из командной строки";
}

inline std::string uploadTitle(std::size_t files) { return "Отправка: " + std::to_string(files) + " файлов"; }
// A cut pasted on a server: the upload failed, or every file arrived but the
// originals could not go to the trash.
inline std::string originalsKept(const std::string& cause) {
  return cause + ". Файлы на компьютере остались на месте";
}
inline std::string originalsNotTrashed(const std::string& cause) {
  return "Файлы отправлены, но оригиналы не удалось переместить в корзину: " + cause;
}
inline std::string downloadTitle(std::size_t items) { return "Скачивание: " + std::to_string(items); }
// "5 элементов", "2 элемента", "21 элемент".
inline std::string itemCount(std::size_t items) {
  const std::size_t lastTwo = items % 100;
  const std::size_t last = items % 10;
  const char* word = "элементов";
  if (last == 1 && lastTwo != 11) {
    word = "элемент";
  } else if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) {
    word = "элемента";
  }
  return std::to_string(items) + " " + word;
}
// A local copy or move: the item's name when there is one, else how many.
inline std::string copyTitle(bool move, std::size_t items, const std::string& onlyName) {
  return std::string(move ? "Перемещение: " : "Копирование: ") + (items == 1 ? onlyName : itemCount(items));
}
inline std::string tooDeep(std::size_t levels) {
  return "Папки на сервере вложены слишком глубоко: больше " + std::to_string(levels) + " уровней";
}
inline std::string tooMany(std::size_t items) {
  return "Слишком много файлов и папок для одного скачивания (больше " + std::to_string(items) + ")";
}
inline std::string outsideTheFolder(const std::string& place) {
  return "Файл с сервера нельзя сохранить вне выбранной папки: «" + place + "»";
}

// Restoring a backup job's copy.
inline std::string restoreTitle(const std::string& job) { return "Восстановление: " + job; }
inline constexpr const char* kJobNotFound = "Задание не найдено";
inline constexpr const char* kRestoreRunning = "Восстановление этого задания уже идёт";
inline constexpr const char* kRestoreOutsideCopy = "Восстановить можно только то, что лежит в папке задания";
inline constexpr const char* kRestoreNoFolder = "Папка для восстановления должна быть указана полным путём";
inline constexpr const char* kRestoreFolderThere = "На этом месте папка, а не файл";
inline constexpr const char* kRestoreBadName = "Имя на сервере не годится для файла на компьютере";
inline std::string restoreNoSource(const std::string& top) {
  return "Неизвестно, из какой папки на компьютере скопировано «" + top + "»";
}

// A backup run's end told by the desktop.
inline std::string backupFailedTitle(const std::string& job) {
  return "Резервная копия «" + job + "» не сделана";
}
inline std::string backupErrorsTitle(const std::string& job) {
  return "Резервная копия «" + job + "» сделана с ошибками";
}
inline std::string backupDoneTitle(const std::string& job) { return "Резервная копия «" + job + "» сделана"; }
inline std::string backupNotCopied(int64_t files) {
  return "Не скопировано файлов: " + std::to_string(files);
}
inline std::string backupSent(int64_t files) { return "Отправлено файлов: " + std::to_string(files); }

}  // namespace lokka::messages
