#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "engine/lifetime.h"
#include "platform/main_loop.h"
#include "platform/main_loop_only.h"

namespace lokka {

// The desktop's trash as a place: what it holds, moving items there and back,
// and emptying it. The page names a trashed item only by the trash:/// URI the
// engine gave it, from a listing or from moving it there; any other is refused
// before any work. The trash is read on a worker; the changes run in order
// with the other changes to the disk. Main loop only.
class TrashPlace {
 public:
  using Done = std::function<void(Result<Json>)>;
  // Runs work after the changes asked for before, and ends with its result.
  using InOrder = std::function<void(std::function<Result<Json>()> work, Done done)>;

  // Items listed and found: beyond this the trash is not read.
  static constexpr std::size_t kLimit = 100000;

  TrashPlace(MainLoop& loop, InOrder inOrder);
  TrashPlace(const TrashPlace&) = delete;
  TrashPlace& operator=(const TrashPlace&) = delete;

  // The items, newest first: {uri, name, from, deleted, size, folder}.
  void list(Done done);
  // Moves the paths to the trash, finishing with the items they became there
  // ({uri, name}, in their order), so that the move can be undone; an item
  // the trash does not show (no GVfs) is left out.
  void put(std::vector<std::string> paths, Done done);
  // Puts the items back where they were, in order; the first failure stops it.
  void restore(const std::vector<std::string>& uris, Done done);
  // Deletes everything in the trash for good.
  void empty(Done done);

 private:
  MainLoopOnly loopOnly_;
  void remember(const Json& items);

  MainLoop& loop_;
  InOrder inOrder_;
  // The URIs the page has been given.
  std::set<std::string> known_;
  Lifetime lifetime_;
};

}  // namespace lokka
