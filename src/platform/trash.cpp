#include "platform/trash.h"

#include <gio/gio.h>

#include <memory>

#include "platform/file_error.h"

namespace lokka {

Result<void> moveToTrash(const std::string& path) {
  std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()), &g_object_unref);
  GError* raw = nullptr;
  if (g_file_trash(file.get(), nullptr, &raw)) {
    return Result<void>::success();
  }
  std::unique_ptr<GError, decltype(&g_error_free)> error(raw, &g_error_free);
  return fileError(error.get(), path);
}

}  // namespace lokka
