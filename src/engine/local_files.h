#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/cancel_token.h"
#include "common/json.h"
#include "common/result.h"
#include "engine/lifetime.h"
#include "engine/trash_place.h"
#include "platform/main_loop.h"
#include "platform/main_loop_only.h"

namespace lokka {

class Settings;
class TaskRegistry;

// The user's own disk: the sidebar, one folder, a search below a folder, and
// the file operations. A listing and a search read the disk on a worker,
// never on the main loop (a folder may hold a pipe, or sit on a mount that
// hangs), and finish later on the main loop with their result already
// written out as JSON text (encoded_json.h): a folder of 100,000 entries
// would otherwise hold the main loop for as long as writing it takes. Each operation stops at its
// first failure. Main loop only.
//
// Paths from the page are handles (path_handle.h): a path that is not valid
// UTF-8 comes as a file URI and is acted on exactly; one that names nothing
// is refused before any work.
class LocalFiles {
 public:
  using Done = std::function<void(Result<Json>)>;

  LocalFiles(MainLoop& loop, const Settings& settings, TaskRegistry& tasks,
             std::filesystem::path bookmarksFile);
  // Counts still running are told to stop.
  ~LocalFiles();
  LocalFiles(const LocalFiles&) = delete;
  LocalFiles& operator=(const LocalFiles&) = delete;

  Json places() const;
  // The bookmarked folders (bookmarks.h), read on a worker.
  void bookmarks(Done done);
  // Adds or removes a bookmark for a folder, in order with the other changes.
  void bookmark(const std::string& path, bool add, Done done);
  // One item's properties (properties.h).
  void properties(const std::string& path, Done done);
  // Counts what a folder holds, on a worker, until done or stopped by
  // `stopMeasure` with the same id (the dialog was closed).
  void measure(const std::string& path, const std::string& id, Done done);
  void stopMeasure(const std::string& id);
  void list(const std::string& path, Done done);
  void search(const std::string& path, const std::string& query, Done done);
  // Off the main loop (a folder on a mount that hangs must not freeze the
  // window), finishing with null or the error. They take effect one after
  // another in the order they were asked for.
  void mkdir(const std::string& path, const std::string& name, Done done);
  void rename(const std::string& path, const std::string& name, Done done);
  // Finishes with what the items became in the trash (trash_place.h).
  void trash(const std::vector<std::string>& paths, Done done);
  // Runs on a worker as a task on the list ("copy" or "move", bytes done of
  // the total), which the user may cancel between files and which quitting
  // stops the same way; finishes with null or the error, as the task ends.
  // A move finishes with {placed}: the items' new paths (handles), in order.
  void copy(const std::vector<std::string>& paths, const std::string& to, bool move, Done done);

  TrashPlace& trashPlace() {
    loopOnly_.check();
    return trash_;
  }

 private:
  MainLoopOnly loopOnly_;
  struct Change {
    std::function<Result<Json>()> work;
    Done done;
  };
  void inOrder(std::function<Result<Json>()> work, Done done);
  void startNextChange();

  MainLoop& loop_;
  const Settings& settings_;
  TaskRegistry& tasks_;
  const std::filesystem::path bookmarksFile_;
  // Changes wait here while one runs.
  std::deque<Change> changes_;
  // Counts that run, by the page's id.
  std::map<std::string, std::shared_ptr<CancelToken>> measures_;
  bool changing_ = false;
  TrashPlace trash_;
  Lifetime lifetime_;
};

}  // namespace lokka
