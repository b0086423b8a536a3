#pragma once

#include <fcntl.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace lokka {

// A small file read whole, or why it was not.
struct SmallFile {
  enum class Outcome { read, missing, notRegular, tooLarge, failed };
  Outcome outcome = Outcome::failed;
  std::string bytes;

  bool ok() const { return outcome == Outcome::read; }
};

// Reads `name` (relative to the open folder `folderFd`, or absolute) when it
// is a regular file of at most `limit` bytes; links are followed. Anything
// else standing there (a pipe, a device, a link to one) is never opened for
// reading, so neither blocks nor grows without end.
SmallFile readSmallFile(int folderFd, const char* name, std::size_t limit);
inline SmallFile readSmallFile(const std::filesystem::path& path, std::size_t limit) {
  return readSmallFile(AT_FDCWD, path.c_str(), limit);
}

}  // namespace lokka
