/*
 * Turns failed file operations, given as an errno value or a GIO error, into an Error of the
 * local-disk transport kind. A GIO error whose code has a direct errno counterpart is worded like
 * that errno; other GIO errors keep GIO's own message. When a path is given, its last component is
 * appended in «», made valid UTF-8.
 */
#include "platform/file_error.h"

#include <gio/gio.h>

#include <cerrno>
#include <memory>

#include "common/system_error_text.h"

namespace lokka {

namespace {

// Returns 0 for any domain other than G_IO_ERROR and for any unlisted code, so fileErrorText falls
// back to GIO's message.
int errnoOf(const GError* error) {
  if (error->domain != G_IO_ERROR) {
    return 0;
  }
  switch (error->code) {
    case G_IO_ERROR_NOT_FOUND:
      return ENOENT;
    case G_IO_ERROR_PERMISSION_DENIED:
      return EACCES;
    case G_IO_ERROR_NO_SPACE:
      return ENOSPC;
    case G_IO_ERROR_READ_ONLY:
      return EROFS;
    case G_IO_ERROR_FILENAME_TOO_LONG:
      return ENAMETOOLONG;
    case G_IO_ERROR_EXISTS:
      return EEXIST;
    case G_IO_ERROR_NOT_EMPTY:
      return ENOTEMPTY;
    case G_IO_ERROR_NOT_DIRECTORY:
      return ENOTDIR;
    case G_IO_ERROR_NOT_SUPPORTED:
      return ENOTSUP;
    default:
      return 0;
  }
}

// Trailing slashes go except a lone one: "/home/a/docs/" gives "docs", "/" stays "/", and a path
// with no slash comes back whole.
std::string lastComponent(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') {
    trimmed.pop_back();
  }
  const auto slash = trimmed.rfind('/');
  std::string name = slash == std::string::npos || trimmed.size() == 1 ? trimmed : trimmed.substr(slash + 1);
  // Names need not be UTF-8 on disk; the message must be.
  std::unique_ptr<gchar, decltype(&g_free)> valid(
      g_utf8_make_valid(name.data(), static_cast<gssize>(name.size())), &g_free);
  return valid.get();
}

Error withItem(std::string text, const std::string& item) {
  if (!item.empty()) {
    text += ": «" + lastComponent(item) + "»";
  }
  return Error::transportFailure(Error::Transport::localDisk, std::move(text));
}

}  // namespace

std::string fileErrorText(int errnum) { return systemErrorText(errnum); }

std::string fileErrorText(const GError* error) {
  if (!error) {
    return fileErrorText(EIO);
  }
  if (int errnum = errnoOf(error)) {
    return fileErrorText(errnum);
  }
  return error->message;
}

Error fileError(int errnum, const std::string& item) { return withItem(fileErrorText(errnum), item); }

Error fileError(const GError* error, const std::string& item) { return withItem(fileErrorText(error), item); }

}  // namespace lokka
