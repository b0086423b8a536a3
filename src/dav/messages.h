#pragma once

#include <string>
#include <string_view>

// Every Russian text of the WebDAV client. Callers decide on an error's kind
// and status, never on these; the page shows them and tests compare them.
namespace lokka::davmessage {

// Statuses the operation refused.
inline constexpr const char* kWrongLogin = "Неверный логин или пароль";
inline constexpr const char* kForbidden = "Сервер не разрешил это действие";
inline constexpr const char* kNotFound = "Не найдено на сервере";
inline constexpr const char* kFolderExists = "Папка уже есть или нет родительской папки";
inline constexpr const char* kNameTaken = "На сервере уже есть объект с таким именем";
inline constexpr const char* kNoSpace = "На сервере не хватает места";
inline constexpr const char* kLocked = "Файл на сервере занят";
inline constexpr const char* kNotAllMoved = "Сервер перенёс или скопировал не всё, что было в папке";
inline constexpr const char* kStatusPrefix = "Сервер ответил ";  // followed by the status

// The connection and the answer.
inline constexpr const char* kCertificate = "Сертификат сервера не подтверждён";
inline constexpr const char* kHostNotFound = "Сервер с таким адресом не найден";
inline constexpr const char* kNoAnswer = "Сервер не отвечает";
inline constexpr const char* kConnectionLost = "Нет связи с сервером";
inline constexpr const char* kStrangeAnswer = "Странный ответ сервера";
inline constexpr const char* kBadAddress = "Неверный адрес сервера";
inline constexpr const char* kNoSecureConnection = "Не удалось установить защищённое соединение";
inline constexpr const char* kTooManyRedirects = "Слишком много перенаправлений";
inline constexpr const char* kConnectionFailed = "Ошибка соединения с сервером";
inline constexpr const char* kCannotStartRequest = "Не удалось начать запрос к серверу";
inline constexpr const char* kListingTooLarge = "Сервер прислал слишком большой список папки (больше 64 МБ)";
inline constexpr const char* kListingValueTooLong =
    "Сервер прислал список папки со слишком длинным значением (больше 64 КБ)";

// Paths and names refused before any request.
inline constexpr const char* kBadRemotePath = "Недопустимый путь на сервере";
inline constexpr const char* kBadFileName = "Недопустимое имя файла";

// Local files of a transfer; each is followed by the cause.
inline constexpr const char* kCannotOpenFile = "Не удалось открыть файл";
inline constexpr const char* kCannotReadFile = "Не удалось прочитать файл";
inline constexpr const char* kCannotCreateFile = "Не удалось создать файл";
inline constexpr const char* kCannotWriteFile = "Не удалось записать файл";
inline constexpr const char* kCannotSaveFile = "Не удалось сохранить файл";
inline constexpr const char* kCannotCreateFolder = "Не удалось создать папку";
inline constexpr const char* kFileChangedWhileSending = "Файл изменился во время отправки";
inline constexpr const char* kOnlyRegularFiles = "Можно отправить только обычный файл";
inline constexpr const char* kNoFreeNamePrefix =
    "Не удалось подобрать свободное имя для ";  // followed by the quoted name

// "lead: cause", as the local file texts above are shown.
inline std::string withCause(std::string_view lead, std::string_view cause) {
  return std::string(lead) + ": " + std::string(cause);
}

// "lead: «name»", naming what a text is about.
inline std::string naming(std::string_view lead, std::string_view name) {
  return std::string(lead) + ": «" + std::string(name) + "»";
}

inline std::string noFreeName(std::string_view name) {
  return std::string(kNoFreeNamePrefix) + "«" + std::string(name) + "»";
}

}  // namespace lokka::davmessage
