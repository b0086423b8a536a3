#include "common/system_error_text.h"

#include <string.h>

#include <cerrno>

namespace lokka {

namespace {

const char* ownText(int errnum) {
  switch (errnum) {
    case ENOENT:
      return "Файл или папка не найдены";
    case EACCES:
      return "Нет прав доступа";
    case EPERM:
      return "Операция не разрешена";
    case ENOSPC:
      return "На диске нет свободного места";
    case EDQUOT:
      return "Превышена дисковая квота";
    case EROFS:
      return "Диск доступен только для чтения";
    case ENAMETOOLONG:
      return "Слишком длинное имя";
    case EEXIST:
      return "Файл или папка с таким именем уже есть";
    case ENOTEMPTY:
      return "Папка не пуста";
    case ENOTDIR:
      return "Это не папка";
    case ENOTSUP:
      return "Операция не поддерживается";
    default:
      return nullptr;
  }
}

}  // namespace

std::string systemErrorText(int errnum) {
  if (const char* text = ownText(errnum)) {
    return text;
  }
  char buffer[256];
  // The GNU strerror_r returns the text, which need not be in `buffer`.
  return ::strerror_r(errnum, buffer, sizeof buffer);
}

}  // namespace lokka
