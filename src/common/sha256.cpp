/*
 * Hashes bytes with GLib, copying its hex text out and freeing GLib's buffer; a null result gives
 * an empty string.
 */
#include "common/sha256.h"

#include <glib.h>

#include <memory>

namespace lokka {

std::string sha256Hex(std::string_view bytes) {
  std::unique_ptr<gchar, decltype(&g_free)> hex(
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()),
                                  bytes.size()),
      &g_free);
  return hex ? std::string(hex.get()) : std::string();
}

}  // namespace lokka
