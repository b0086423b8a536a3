#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lokka {

// The XDG user folders the sidebar offers, in its order.
enum class UserFolder { desktop, documents, download, pictures, videos, music };

// $HOME, else the account's home folder.
std::string homeFolder();

// The folder from user-dirs.dirs, else the usual English name below the home
// folder; nothing when it is switched off (set to the home folder itself).
// GLib reads these once per process.
std::optional<std::string> userFolder(UserFolder folder);

// Where removable and mounted volumes appear: /media/$USER, /run/media/$USER, /mnt.
std::vector<std::string> volumeRoots();

}  // namespace lokka
