#pragma once

#include <filesystem>

namespace lokka {

// Whether a file at `path` would lie strictly below `folder` on disk, also
// when a folder on the way is a link: the parts that exist are resolved, the
// rest taken as written.
bool staysWithin(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace lokka
