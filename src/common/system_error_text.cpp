/*
 * Turns an errno value into user text: the shared Russian messages for common causes, otherwise
 * strerror_r's text.
 */
#include "common/system_error_text.h"

#include <string.h>

#include <cerrno>

#include "common/messages.h"

namespace lokka {

namespace {

// Maps twelve errno values to commonmessage texts; null for any other, which sends the caller to
// strerror_r.
const char* ownText(int errnum) {
  using namespace commonmessage;
  switch (errnum) {
    case ENOENT:
      return kNoSuchItem;
    case EACCES:
      return kNoAccess;
    case EPERM:
      return kNotPermitted;
    case ENOSPC:
      return kDiskFull;
    case EDQUOT:
      return kQuotaExceeded;
    case EROFS:
      return kReadOnlyDisk;
    case ENAMETOOLONG:
      return kNameTooLong;
    case EEXIST:
      return kNameTaken;
    case ENOTEMPTY:
      return kFolderNotEmpty;
    case ENOTDIR:
      return kNotAFolder;
    case ENOTSUP:
      return kNotSupported;
    case EFBIG:
      return kFileTooLarge;
    default:
      return nullptr;
  }
}

}  // namespace

std::string systemErrorText(int errnum) {
  if (const char* text = ownText(errnum)) {
    return text;
  }
  // The returned text may point into buffer, so it is copied into the std::string while buffer is
  // alive.
  char buffer[256];
  // The GNU strerror_r returns the text, which need not be in `buffer`.
  return ::strerror_r(errnum, buffer, sizeof buffer);
}

}  // namespace lokka
