/*
 * Creates a unique folder with mkdtemp under the system temp directory and removes it recursively
 * on destruction; write, read and exists resolve paths relative to it, and readFile and writeFile
 * serve other helpers too.
 */
#include "support/sandbox.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lokka::test {

Sandbox::Sandbox() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lokka-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

Sandbox::~Sandbox() {
  // Tests may leave folders without write permission; give it back so removal works.
  std::error_code error;
  // Errors end the walk quietly through error_code instead of throwing from a destructor. A folder
  // is chmodded when met in its parent's listing, before the walk tries to enter it.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // Links to folders are left alone, so chmod, which follows links, never reaches outside the
    // sandbox.
    if (it->is_directory(error) && !it->is_symlink(error)) {
      ::chmod(it->path().c_str(), 0700);
    }
  }
  ::chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, error);
}

void Sandbox::write(std::string_view relative, std::string_view content) const {
  writeFile(path_ / relative, content);
}

std::string Sandbox::read(std::string_view relative) const { return readFile(path_ / relative); }

// symlink_status makes a dangling link count as existing; a failed lookup gives a status that
// exists() reports as false.
bool Sandbox::exists(std::string_view relative) const {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path_ / relative, error));
}

// A missing or unreadable file gives an empty string, not an error.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFile(const std::filesystem::path& path, std::string_view content) {
  // Missing parent folders are created first, and an existing file is truncated.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

}  // namespace lokka::test
