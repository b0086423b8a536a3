#pragma once

// The Russian texts that every module shares: the cancelled operation and the
// causes of system errors a user meets most. Tests compare against these.
namespace lokka::commonmessage {

inline constexpr const char* kCancelled = "Операция отменена";
// A request whose work was dropped unanswered (quitting, a refused worker).
inline constexpr const char* kInterrupted = "Операция прервана";

// Our own words for the common error numbers; the system's text for the rest.
inline constexpr const char* kNoSuchItem = "Файл или папка не найдены";              // ENOENT
inline constexpr const char* kNoAccess = "Нет прав доступа";                         // EACCES
inline constexpr const char* kNotPermitted = "Операция не разрешена";                // EPERM
inline constexpr const char* kDiskFull = "На диске нет свободного места";            // ENOSPC
inline constexpr const char* kQuotaExceeded = "Превышена дисковая квота";            // EDQUOT
inline constexpr const char* kReadOnlyDisk = "Диск доступен только для чтения";      // EROFS
inline constexpr const char* kNameTooLong = "Слишком длинное имя";                   // ENAMETOOLONG
inline constexpr const char* kNameTaken = "Файл или папка с таким именем уже есть";  // EEXIST
inline constexpr const char* kFolderNotEmpty = "Папка не пуста";                     // ENOTEMPTY
inline constexpr const char* kNotAFolder = "Это не папка";                           // ENOTDIR
inline constexpr const char* kNotSupported = "Операция не поддерживается";           // ENOTSUP
// A file over what the disk (FAT: 4 GiB) or the process's limit allows.
inline constexpr const char* kFileTooLarge = "Файл слишком велик для этого диска";  // EFBIG

// The desktop's trash: its listing comes from GVfs, which may be missing.
inline constexpr const char* kTrashUnavailable = "Корзина недоступна: в системе нет службы корзины (GVfs)";
inline constexpr const char* kTrashRecordBroken = "Неизвестно, откуда этот объект попал в корзину";
inline constexpr const char* kRestoreTaken = "На прежнем месте уже есть объект с таким именем";

}  // namespace lokka::commonmessage
