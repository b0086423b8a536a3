/*
 * Resolves the home folder, the XDG user folders and the usual volume mount roots through GLib,
 * and strips trailing slashes from the paths.
 */
#include "platform/user_folders.h"

#include <glib.h>

#include <cstdlib>

namespace lokka {

namespace {

struct Known {
  GUserDirectory directory;
  const char* fallback;
};

Known known(UserFolder folder) {
  switch (folder) {
    case UserFolder::desktop:
      return {G_USER_DIRECTORY_DESKTOP, "Desktop"};
    case UserFolder::documents:
      return {G_USER_DIRECTORY_DOCUMENTS, "Documents"};
    case UserFolder::download:
      return {G_USER_DIRECTORY_DOWNLOAD, "Downloads"};
    case UserFolder::pictures:
      return {G_USER_DIRECTORY_PICTURES, "Pictures"};
    case UserFolder::videos:
      return {G_USER_DIRECTORY_VIDEOS, "Videos"};
    case UserFolder::music:
      return {G_USER_DIRECTORY_MUSIC, "Music"};
  }
  // Reached only for a value outside the enumeration; it falls back to the desktop entry.
  return {G_USER_DIRECTORY_DESKTOP, "Desktop"};
}

std::string withoutTrailingSlash(std::string path) {
  // Keeps at least one character, so "/" stays "/" while "/home/u//" becomes "/home/u".
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

}  // namespace

std::string homeFolder() { return withoutTrailingSlash(g_get_home_dir()); }

std::optional<std::string> userFolder(UserFolder folder) {
  const Known entry = known(folder);
  const std::string home = homeFolder();
  const char* configured = g_get_user_special_dir(entry.directory);
  if (!configured) {
    // With the home folder at "/", the fallback is "/Documents" and not "//Documents".
    return (home == "/" ? home : home + "/") + entry.fallback;
  }
  std::string path = withoutTrailingSlash(configured);
  // A user folder set to the home folder itself means it is switched off.
  if (path == home) {
    return std::nullopt;
  }
  return path;
}

std::vector<std::string> volumeRoots() {
  const char* user = std::getenv("USER");
  // $USER wins when it is set and non-empty; otherwise GLib's account name is used.
  const std::string name = user && *user ? user : g_get_user_name();
  return {"/media/" + name, "/run/media/" + name, "/mnt"};
}

}  // namespace lokka
