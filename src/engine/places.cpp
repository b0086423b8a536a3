/*
 * Builds the sidebar list as JSON items of name, icon and path. userPlaces asks the platform for
 * the home folder, the six standard folders and the volume roots, and placesFrom turns them into
 * items in a fixed order. Home and the applications folder are always listed; a standard folder is
 * listed only if it is set and exists on disk, and each root adds its non-link entries as volumes.
 */
#include "engine/places.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

#include "common/unique_fd.h"
#include "engine/local_entry.h"
#include "platform/read_folder.h"
#include "platform/user_folders.h"

namespace lokka {

namespace {

struct Standard {
  const char* name;
  const char* icon;
};

// Index i here pairs with sources.standard[i] and with the order array in userPlaces, so all three
// must keep the same sequence.
constexpr std::array<Standard, 6> kStandard = {{
    {"Рабочий стол", "desktop_windows"},
    {"Документы", "description"},
    {"Загрузки", "download"},
    {"Изображения", "image"},
    {"Видео", "movie"},
    {"Музыка", "music_note"},
}};

Json place(const std::string& name, const char* icon, const std::string& path) {
  return {{"name", displayText(name)}, {"icon", icon}, {"path", displayText(path)}};
}

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// A root that cannot be opened adds nothing and is not an error, so a missing mount folder leaves
// the list as it is.
void addVolumes(const std::string& root, Json& places) {
  const UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    return;
  }
  (void)readFolder(folder.get(), [&](const FolderEntry& item) {
    struct stat info;
    // DT_UNKNOWN comes from file systems that do not report the type while listing, so the entry
    // is examined without following it; if that check fails the entry counts as no link and is
    // listed.
    const bool link =
        item.type == DT_LNK ||
        (item.type == DT_UNKNOWN &&
         ::fstatat(folder.get(), item.name.data(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode));
    if (!link) {
      const std::string name(item.name);
      places.push_back(place(name, "hard_drive", childPath(root, name)));
    }
    // Returning true keeps the listing going after every entry.
    return true;
  });
}

}  // namespace

Json placesFrom(const PlaceSources& sources) {
  Json places = Json::array();
  places.push_back(place("Домой", "home", sources.home));
  for (std::size_t i = 0; i < kStandard.size(); ++i) {
    const auto& path = sources.standard[i];
    if (path && exists(*path)) {
      places.push_back(place(kStandard[i].name, kStandard[i].icon, *path));
    }
  }
  // Listed without an existence check, unlike the standard folders.
  places.push_back(place("Программы", "apps", "/usr/share/applications"));
  for (const auto& root : sources.volumeRoots) {
    addVolumes(root, places);
  }
  return places;
}

Json userPlaces() {
  PlaceSources sources;
  sources.home = homeFolder();
  // Same order as kStandard and PlaceSources::standard.
  const UserFolder order[] = {UserFolder::desktop,  UserFolder::documents, UserFolder::download,
                              UserFolder::pictures, UserFolder::videos,    UserFolder::music};
  for (std::size_t i = 0; i < sources.standard.size(); ++i) {
    sources.standard[i] = userFolder(order[i]);
  }
  sources.volumeRoots = volumeRoots();
  return placesFrom(sources);
}

}  // namespace lokka
