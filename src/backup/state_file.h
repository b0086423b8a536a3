#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lokka {

// What a backup remembers of one local file: normally the size and the
// modification time it had when the server got it. An entry of another
// shape, read from an older or foreign file, is kept as read (`odd`) so it
// goes back to disk unchanged; it never matches.
struct StateEntry {
  int64_t size = 0;
  int64_t mtime = 0;
  std::shared_ptr<const std::vector<int64_t>> odd;

  bool isPair() const { return !odd; }
};

// Local file path to what the server is known to hold of it.
using BackupState = std::unordered_map<std::string, StateEntry>;

// Beside the files, each source folder has a record under this key: its
// device as `size` and whether it held files (1 or 0) as `mtime`, as of its
// last run that read it whole. No file's key, which is an absolute path,
// begins so.
inline std::string sourceRecordKey(std::string_view sourcePath) {
  return "source:" + std::string(sourcePath);
}

// The state file: one JSON object mapping paths to arrays of integers. A file
// that is missing, unreadable, larger than `maxBytes` or of another shape
// reads as empty.
inline constexpr uintmax_t kMaxStateFileBytes = 256ull << 20;
BackupState loadBackupState(const std::filesystem::path& file, uintmax_t maxBytes = kMaxStateFileBytes);

// Compact JSON text of the state.
std::string encodeBackupState(const BackupState& state);

// Writes `bytes` to `file` so that a crash or power loss leaves the old
// content or the new, whole: written to "<file>.tmp", flushed to disk,
// renamed over, and the folder flushed. The folder is made if missing.
// False on failure; a failed rename leaves the temporary file.
bool writeStateDurably(const std::filesystem::path& file, std::string_view bytes);

}  // namespace lokka
