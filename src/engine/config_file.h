#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include "common/json.h"

namespace lokka {

// A JSON file that is read once and later rewritten whole.
//
// A file that exists but cannot be read or decoded counts as empty, yet its
// bytes may be all that is left of the user's servers or jobs: the first
// write moves it aside (to "<name>.unreadable", "-2", "-3", …) instead of
// overwriting it, and writes nothing if that fails. Only a regular file of at
// most kLimit bytes is read; a pipe or device standing there never blocks.
class ConfigFile {
 public:
  // Far beyond any list of servers or jobs a person keeps.
  static constexpr std::size_t kLimit = std::size_t{32} << 20;

  explicit ConfigFile(std::filesystem::path path);

  // The file's JSON; nothing when it is missing, unreadable or not JSON.
  std::optional<Json> read();
  // Tells that what `read` returned did not decode, so the file must be kept.
  void refuse();
  // Writes `value` atomically. False when nothing was written.
  bool write(const Json& value);

  const std::filesystem::path& path() const { return path_; }

 private:
  bool keepOriginal();

  std::filesystem::path path_;
  bool mustKeep_ = false;
};

}  // namespace lokka
