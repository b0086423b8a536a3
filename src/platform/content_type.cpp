/*
 * Wraps GIO to guess a content type from a file's base name alone and to look up that type's
 * localized description.
 */
#include "platform/content_type.h"

#include <gio/gio.h>

#include "platform/glib_text.h"

namespace lokka {

std::string contentTypeByName(const std::string& path) {
  GText base(g_path_get_basename(path.c_str()));
  GText type(g_content_type_guess(base.get(), nullptr, 0, nullptr));
  return type ? type.get() : "";
}

std::string contentTypeDescription(const std::string& type) {
  // An empty type gives an empty description without asking GIO.
  GText description(type.empty() ? nullptr : g_content_type_get_description(type.c_str()));
  return description ? description.get() : "";
}

}  // namespace lokka
