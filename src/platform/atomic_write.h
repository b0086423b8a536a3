#pragma once

#include <filesystem>
#include <string_view>

namespace lokka {

// Replaces `path` with `bytes` so that a reader sees either the old or the new
// content in full: temporary file in the same folder, complete write, flush to
// disk, rename over, flush the folder. Returns false (and leaves `path` as it
// was) on any failure.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace lokka
