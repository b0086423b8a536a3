#pragma once

// The account's texts as the user sees them. Tests compare against these.
namespace lokka::accountmessage {

inline constexpr const char* kNoConnection = "Нет связи с сервером";
inline constexpr const char* kWrongLogin = "Неверный логин или пароль";
inline constexpr const char* kCodeRejected = "Код не подошёл или устарел";
inline constexpr const char* kSignInAgain = "Нужно войти заново";
inline constexpr const char* kWrongInvite = "Неверный ключ регистрации";
inline constexpr const char* kLoginTaken = "Такой логин уже занят";
inline constexpr const char* kTooManyAttempts = "Слишком много попыток, подождите несколько минут";
// Followed by the status in decimal.
inline constexpr const char* kServerAnswered = "Сервер ответил ";
inline constexpr const char* kNotSetUp = "Сервер не настроен в этой сборке";
// The hub's storage in the server list.
inline constexpr const char* kHubServerName = "Мой аккаунт";

}  // namespace lokka::accountmessage
