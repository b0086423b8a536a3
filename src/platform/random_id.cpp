/*
 * Makes a random UUID string through GLib, upper-cases it and frees both GLib buffers.
 */
#include "platform/random_id.h"

#include <glib.h>

namespace lokka {

std::string randomUuid() {
  gchar* text = g_uuid_string_random();
  gchar* upper = g_ascii_strup(text, -1);
  std::string id = upper;
  g_free(upper);
  g_free(text);
  return id;
}

}  // namespace lokka
