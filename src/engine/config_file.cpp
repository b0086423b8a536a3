#include "engine/config_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/atomic_write.h"

namespace lokka {

ConfigFile::ConfigFile(std::filesystem::path path) : path_(std::move(path)) {}

std::optional<Json> ConfigFile::read() {
  struct stat info {};
  if (::stat(path_.c_str(), &info) != 0) {
    // Missing: nothing to keep. Any other failure may hide a real file.
    mustKeep_ = errno != ENOENT;
    return std::nullopt;
  }
  std::ifstream in(path_, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::optional<Json> json = in ? parseJson(bytes.str()) : std::nullopt;
  if (!json) {
    // An empty file holds nothing worth keeping.
    mustKeep_ = info.st_size > 0;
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
