#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Small path helpers shared by the local file operations and the transfers.
// Their own namespace keeps `free` from shadowing the C library's.
namespace lokka::names {

// A name typed by the user made safe as one path component: "/", ":" and NUL
// become "-", blanks (space, tab, Unicode space separators, not line breaks)
// are trimmed; an empty result, "." or ".." becomes "Без названия".
std::string clean(std::string_view typed);

// The first of `wished`, "base 2.ext", "base 3.ext", … in the same folder at
// which nothing exists (a dangling link counts as taken). Only the last
// extension is split off; a leading dot does not start one.
std::filesystem::path free(const std::filesystem::path& wished);

// The canonical path (every link followed, "." and ".." gone), or `path`
// unchanged when it cannot be resolved.
std::filesystem::path real(const std::filesystem::path& path);

}  // namespace lokka::names
