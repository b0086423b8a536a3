// Fuzz target: a backup's state file as found on disk. Whatever reads, once
// written back and read again, must be the same state: entries of an odd
// shape included, since they go back to disk as they came.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backup/state_file.h"
#include "scratch.h"

namespace {

using lokka::fuzz::require;

bool sameEntry(const lokka::StateEntry& a, const lokka::StateEntry& b) {
  if (a.isPair() != b.isPair()) {
    return false;
  }
  return a.isPair() ? a.size == b.size && a.mtime == b.mtime : *a.odd == *b.odd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& folder = lokka::fuzz::scratchFolder();
  const auto found = folder / "state-found.json";
  const auto again = folder / "state-again.json";
  lokka::fuzz::writeFile(found, std::string_view(reinterpret_cast<const char*>(data), size));

  const lokka::BackupState state = lokka::loadBackupState(found);
  require(lokka::writeStateDurably(again, lokka::encodeBackupState(state)));
  const lokka::BackupState reread = lokka::loadBackupState(again);
  require(reread.size() == state.size());
  for (const auto& [path, entry] : state) {
    auto it = reread.find(path);
    require(it != reread.end() && sameEntry(it->second, entry));
  }
  // A limit below the file's size reads as no state at all.
  if (size > 0) {
    require(lokka::loadBackupState(found, size - 1).empty());
  }
  return 0;
}
