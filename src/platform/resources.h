#pragma once

#include <filesystem>
#include <vector>

namespace lokka {

// Where the program's resources (the "web" folder of the page, "hub.json")
// are looked for, in order: only LOKKA_RESOURCES when it is set; else
// "resources" beside the executable (the build tree), the executable's own
// folder, "../share/lokka" from it (an installed copy, wherever its prefix),
// and the data folder the build was configured to install into.
std::vector<std::filesystem::path> resourceFolders();

// The first of those that holds a "web" folder; the installed one when none does.
std::filesystem::path resourceFolder();

}  // namespace lokka
