#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace lokka {

// What the sidebar is built from, as the platform reports it.
struct PlaceSources {
  std::string home;
  // Desktop, documents, downloads, pictures, videos, music; nothing for a
  // folder the user switched off.
  std::array<std::optional<std::string>, 6> standard;
  std::vector<std::string> volumeRoots;
};

// Home, the standard folders that exist, the applications, then the volumes
// found directly in each root in directory order (symbolic links left out).
Json placesFrom(const PlaceSources& sources);

// The sidebar of this user on this computer.
Json userPlaces();

}  // namespace lokka
