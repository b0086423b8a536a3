#pragma once

#include <curl/curl.h>

#include <string>

#include "common/error.h"

namespace lokka {

// Messages other code compares, so they live in one place.
namespace davmessage {
inline constexpr const char* kWrongLogin = "Неверный логин или пароль";
inline constexpr const char* kForbidden = "Сервер не разрешил это действие";
inline constexpr const char* kNotFound = "Не найдено на сервере";
inline constexpr const char* kFolderExists = "Папка уже есть или нет родительской папки";
inline constexpr const char* kFolderExistsPrefix = "Папка уже есть";
inline constexpr const char* kNoSpace = "На сервере не хватает места";
inline constexpr const char* kLocked = "Файл на сервере занят";
inline constexpr const char* kStatusPrefix = "Сервер ответил ";
inline constexpr const char* kCertificate = "Сертификат сервера не подтверждён";
inline constexpr const char* kHostNotFound = "Сервер с таким адресом не найден";
inline constexpr const char* kNoAnswer = "Сервер не отвечает";
inline constexpr const char* kConnectionLost = "Нет связи с сервером";
inline constexpr const char* kStrangeAnswer = "Странный ответ сервера";
}  // namespace davmessage

// The user's message for an HTTP status the operation does not accept.
Error explainStatus(long status);

// What ended a transfer, as far as the user's message depends on it.
struct TransferFailure {
  CURLcode code = CURLE_OK;
  int osErrno = 0;            // CURLINFO_OS_ERRNO of a failed connect
  std::string fingerprint;    // the leaf this request's TLS check refused, if any
  bool cancelled = false;     // the caller's token was set
  std::string detail;         // curl's error buffer, for messages passed on
};

// Transport layer to user message: the refused certificate first (a refusal
// surfaces from curl as a plain TLS failure), then cancellation, then the
// kinds the user can act on; anything else keeps curl's own description.
Error translateFailure(const TransferFailure& failure);

}  // namespace lokka
