#include "engine/config_file.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <string>

#include "platform/atomic_write.h"
#include "platform/small_file.h"

namespace lokka {

ConfigFile::ConfigFile(std::filesystem::path path) : path_(std::move(path)) {}

std::optional<Json> ConfigFile::read() {
  const SmallFile file = readSmallFile(path_, kLimit);
  if (!file.ok()) {
    // Missing: nothing to keep. Anything else there (a pipe, a file too large
    // to be ours, one we may not read) is not ours to overwrite.
    mustKeep_ = file.outcome != SmallFile::Outcome::missing;
    return std::nullopt;
  }
  std::optional<Json> json = parseJson(file.bytes);
  if (!json) {
    // An empty file holds nothing worth keeping.
    mustKeep_ = !file.bytes.empty();
  }
  return json;
}

void ConfigFile::refuse() { mustKeep_ = true; }

bool ConfigFile::write(const Json& value) {
  if (mustKeep_ && !keepOriginal()) {
    return false;
  }
  return writeFileAtomically(path_, dumpJson(value));
}

bool ConfigFile::keepOriginal() {
  std::string base = path_.string() + ".unreadable";
  for (int n = 1; n < 1000; ++n) {
    std::string target = n == 1 ? base : base + "-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      mustKeep_ = false;
      return true;
    }
    if (errno == ENOENT) {
      // Someone else took it away; nothing left to lose.
      mustKeep_ = false;
      return true;
    }
    if (errno != EEXIST) {
      return false;
    }
  }
  return false;
}

}  // namespace lokka
