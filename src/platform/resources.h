#pragma once

#include <filesystem>
#include <vector>

namespace lokka {

// Where the program's resources (the "web" folder, "hub.json") are looked
// for, in order: only LOKKA_RESOURCES when it is set; else the folder of the
// running binary (the build tree), then the installed data folder.
std::vector<std::filesystem::path> resourceFolders();

}  // namespace lokka
