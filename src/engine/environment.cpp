/*
 * Reads the process environment into an Environment. LOKKA_SUPPORT turns on test mode, which gets
 * its own support folder, settings suite and keychain service names; otherwise the user data
 * folder holds a "Lokka" folder. The optional hub URL, no-data timeout and retry scale are parsed
 * strictly, and a value that does not parse whole or lies out of range leaves the default.
 */
#include "engine/environment.h"

#include <glib.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/gtk_bookmarks.h"
#include "platform/resources.h"

namespace lokka {

Environment Environment::fromProcess() {
  Environment env;
  const char* support = std::getenv("LOKKA_SUPPORT");
  env.testMode = support != nullptr;
  if (env.testMode) {
    // A relative path, the empty one included, is taken from the current folder.
    std::error_code error;
    // An absolute LOKKA_SUPPORT replaces the current folder in operator/; if current_path fails it
    // gives an empty path, so the value stands as written.
    env.support = std::filesystem::current_path(error) / support;
    env.support = env.support.lexically_normal();
  } else {
    env.support = std::filesystem::path(g_get_user_data_dir()) / "Lokka";
  }
  env.settingsFile = std::filesystem::path(g_get_user_config_dir()) /
                     (env.testMode ? "lokka.test" : "lokka") / "settings.json";
  env.bookmarksFile = gtkBookmarksFile();
  env.openedFiles = std::filesystem::path(g_get_user_cache_dir()) / "lokka" / "open";
  if (env.testMode) {
    env.passwordService = "Lokka.test";
    env.accountService = "Quorvel.test";
  }
  env.resources = resourceFolders();
  if (const char* hub = std::getenv("LOKKA_HUB_URL")) {
    env.hubUrl = hub;
  }
  if (const char* seconds = std::getenv("LOKKA_NO_DATA_TIMEOUT")) {
    long value = 0;
    const char* end = seconds + std::strlen(seconds);
    auto [stop, error] = std::from_chars(seconds, end, value);
    // "30s" stops at "s" and is ignored, as is "0"; "30" gives 30 seconds.
    if (error == std::errc() && stop == end && value >= 1 && value <= 86400) {
      env.noDataTimeout = std::chrono::seconds(value);
    }
  }
  if (const char* scale = std::getenv("LOKKA_RETRY_DELAY_SCALE")) {
    double value = 0;
    const char* end = scale + std::strlen(scale);
    auto [stop, error] = std::from_chars(scale, end, value);
    // "0.5" halves the waits and "0" removes them; "1.5" or "-1" keeps 1.
    if (error == std::errc() && stop == end && value >= 0 && value <= 1) {
      env.retryScale = value;
    }
  }
  return env;
}

}  // namespace lokka
