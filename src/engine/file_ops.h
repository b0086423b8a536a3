#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/cancel_token.h"
#include "common/result.h"

namespace lokka {

// A new folder `name` (cleaned as names::clean does) in `path`.
Result<void> createFolder(const std::string& path, const std::string& name);
// Gives `path` the new name `name` in its own folder; an existing item of that
// name is never replaced.
Result<void> renameInPlace(const std::string& path, const std::string& name);
// Moves each path to the trash, in order; the first failure stops it.
Result<void> trashAll(const std::vector<std::string>& paths);

// How far a copy has come, told on the copying thread: the bytes it has to
// copy once they are counted (and again should more turn up), then the bytes
// copied so far after every stretch written.
struct CopyProgress {
  std::function<void(int64_t bytes)> total;
  std::function<void(int64_t bytes)> done;
};

// Copies (or moves) each of `paths` into the folder `to` under the first free
// name there, in order; the first failure stops it and what is done stays
// done. A folder never goes into itself or below itself, however the paths
// spell it. Nothing existing is ever replaced. A cancel stops it as a failure
// of the item in hand would. `placed` gets the path each item took.
Result<void> copyItems(const std::vector<std::string>& paths, const std::string& to, bool move,
                       const CancelToken* cancel = nullptr, const CopyProgress* progress = nullptr,
                       std::vector<std::string>* placed = nullptr);

}  // namespace lokka
