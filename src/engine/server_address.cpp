#include "engine/server_address.h"

#include <glib.h>

namespace lokka {

namespace {

bool isBlank(gunichar c) { return c == '\t' || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR; }

}  // namespace

std::string trimBlanks(std::string_view text) {
  std::string valid(text);
  if (!g_utf8_validate(valid.data(), static_cast<gssize>(valid.size()), nullptr)) {
    return valid;
  }
  const char* begin = valid.data();
  const char* end = begin + valid.size();
  while (begin < end && isBlank(g_utf8_get_char(begin))) {
    begin = g_utf8_next_char(begin);
  }
  while (end > begin) {
    const char* last = g_utf8_find_prev_char(begin, end);
    if (!last || !isBlank(g_utf8_get_char(last))) {
      break;
    }
    end = last;
  }
  return std::string(begin, end);
}

std::optional<std::string> addressHost(const std::string& address) {
  // GLib lets a space or a control character through; no URL may hold one.
  for (unsigned char c : address) {
    if (c <= 0x20 || c == 0x7f) {
      return std::nullopt;
    }
  }
  GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) {
    return std::nullopt;
  }
  std::optional<std::string> host;
  if (const char* name = g_uri_get_host(uri); name && *name) {
    host = name;
  }
  g_uri_unref(uri);
  return host;
}

bool isServerAddress(const std::string& address) {
  // GLib lower-cases the scheme it parses, so the case is checked on the text itself.
  bool scheme = address.starts_with("http:") || address.starts_with("https:");
  return scheme && addressHost(address).has_value();
}

}  // namespace lokka
