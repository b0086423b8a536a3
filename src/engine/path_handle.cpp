/*
 * Converts between disk paths and the handles the page acts on. pathHandle gives a file URI only
 * for a path that is not valid UTF-8, and pathOfHandle turns such a URI back into the exact bytes
 * while passing any other text through unchanged, so a valid UTF-8 path round-trips as itself.
 */
#include "engine/path_handle.h"

#include <glib.h>

#include <memory>
#include <string_view>

#include "platform/glib_text.h"

namespace lokka {

namespace {

constexpr std::string_view kFileScheme = "file://";

}  // namespace

std::optional<std::string> pathHandle(const std::string& path) {
  // Valid UTF-8 already reaches the page exactly, so it needs no handle.
  if (g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
    return std::nullopt;
  }
  GText uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) {
    return std::nullopt;
  }
  return std::string(uri.get());
}

std::optional<std::string> pathOfHandle(const std::string& handle) {
  if (!handle.starts_with(kFileScheme)) {
    return handle;
  }
  // g_filename_from_uri fills in the host when the URI names one; a non-empty host makes the
  // handle refused below.
  gchar* host = nullptr;
  GText path(g_filename_from_uri(handle.c_str(), &host, nullptr));
  GText hostName(host);
  // Another computer's file is not ours to act on.
  if (!path || hostName) {
    return std::nullopt;
  }
  return std::string(path.get());
}

}  // namespace lokka
