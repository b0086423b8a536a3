#pragma once

#include <filesystem>

namespace lokka {

// The folder of the program's resources (the "web" folder of the page):
// LOKKA_RESOURCES when set; else "resources" beside the executable (the build
// tree); else "../share/lokka" from the executable's folder (an installed
// copy, wherever its prefix). The first candidate that holds a "web" folder
// wins; the last one is answered when none does.
std::filesystem::path resourceFolder();

}  // namespace lokka
