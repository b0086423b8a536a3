// What the file-reading targets share: a private folder for the files they
// write each run, in memory where the machine has /dev/shm (the code under
// test flushes what it writes, which on a disk would set the pace), removed
// when the run ends normally.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace lokka::fuzz {

inline void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

inline const std::filesystem::path& scratchFolder() {
  // Never destroyed, so that the clean-up at exit still finds it.
  static const auto* folder = [] {
    std::string base = std::filesystem::is_directory("/dev/shm")
                           ? "/dev/shm"
                           : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/lokka-fuzz-XXXXXX";
    require(::mkdtemp(pattern.data()) != nullptr);
    return new std::filesystem::path(pattern);
  }();
  static const bool cleanUp = std::atexit([] {
                                std::error_code ignored;
                                std::filesystem::remove_all(*folder, ignored);
                              }) == 0;
  (void)cleanUp;
  return *folder;
}

inline void writeFile(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  require(out.good());
}

}  // namespace lokka::fuzz
