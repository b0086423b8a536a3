/*
 * Serves the page's requests against the local disk. Each method first turns the page's handles
 * into exact paths and answers with an error before any work when one names nothing. Disk work
 * then goes to a background lane, and `done` runs through lifetime_.guard. Changes (bookmark,
 * mkdir, rename, and trash through the closure given to trash_) pass through one queue in inOrder
 * and startNextChange, so only one runs at a time and each starts after the previous one's `done`.
 * Counts keep a cancel token per page id in measures_, and copy registers a task with TaskRegistry
 * and reports its progress there.
 */
#include "engine/local_files.h"

#include "common/encoded_json.h"
#include "common/messages.h"
#include "engine/bookmarks.h"
#include "engine/file_ops.h"
#include "engine/file_order.h"
#include "engine/listing.h"
#include "engine/local_entry.h"
#include "engine/messages.h"
#include "engine/path_handle.h"
#include "engine/places.h"
#include "engine/properties.h"
#include "engine/search.h"
#include "engine/settings.h"
#include "engine/task_registry.h"
#include "engine/transfer_runner.h"
#include "platform/file_error.h"
#include "platform/user_folders.h"

namespace lokka {

namespace {

// Ends work once, whether it ran or its lane refused it (then the closure is
// dropped on the main loop, unrun, and the work ends as interrupted).
class Ending {
 public:
  using Finish = std::function<void(Result<Json>)>;
  explicit Ending(Finish finish) : finish_(std::move(finish)) {}
  Ending(const Ending&) = delete;
  Ending& operator=(const Ending&) = delete;
  // Reached with finish_ still set only when it was never called, for example when the lane
  // dropped the closure unrun; the work then ends as interrupted.
  ~Ending() {
    if (finish_) {
      finish_(Error::failure(commonmessage::kInterrupted));
    }
  }
  // finish_ is cleared before the call, so the destructor that follows does not report a second
  // time.
  void operator()(Result<Json> outcome) { std::exchange(finish_, nullptr)(std::move(outcome)); }

 private:
  Finish finish_;
};

// The name of the item at `path`, for the page.
std::string itemName(std::string path) {
  // Trailing slashes go, but a lone "/" is kept: "/a/b//" becomes "/a/b", whose name is "b".
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return displayText(lastComponent(path));
}

// The exact paths the page's handles name, or the failure of the first that
// names none: such an item is never acted on.
Result<std::vector<std::string>> pathsOf(const std::vector<std::string>& handles) {
  std::vector<std::string> paths;
  paths.reserve(handles.size());
  for (const auto& handle : handles) {
    auto path = pathOfHandle(handle);
    if (!path) {
      // The failure names the handle itself, as an ENOENT file error.
      return fileError(ENOENT, handle);
    }
    paths.push_back(std::move(*path));
  }
  return paths;
}

Result<std::string> pathOf(const std::string& handle) {
  // A one-handle form of pathsOf.
  auto paths = pathsOf({handle});
  if (!paths) {
    return paths.error();
  }
  return std::move(paths.value().front());
}

}  // namespace

LocalFiles::LocalFiles(MainLoop& loop, const Settings& settings, TaskRegistry& tasks,
                       std::filesystem::path bookmarksFile)
    : loop_(loop),
      settings_(settings),
      tasks_(tasks),
      bookmarksFile_(std::move(bookmarksFile)),
      trash_(loop, [this](std::function<Result<Json>()> work, Done done) {
        // Trash work joins the same queue as mkdir and rename, so it runs in turn with them.
        inOrder(std::move(work), std::move(done));
      }) {}

LocalFiles::~LocalFiles() {
  for (auto& [id, cancel] : measures_) {
    // Only the tokens are told to stop; workers may still be running when this object goes.
    cancel->cancel();
  }
}

Json LocalFiles::places() const {
  loopOnly_.check();
  return userPlaces();
}

void LocalFiles::bookmarks(Done done) {
  loopOnly_.check();
  // The worker captures a copy of the file path and never touches this object.
  loop_.background(
      Lane::request(kLocalDisk), [file = bookmarksFile_] { return Result<Json>(bookmarkPlaces(file)); },
      lifetime_.guard(std::move(done)));
}

void LocalFiles::bookmark(const std::string& handle, bool add, Done done) {
  loopOnly_.check();
  auto path = pathOf(handle);
  if (!path) {
    done(path.error());
    return;
  }
  inOrder([file = bookmarksFile_, path = std::move(path.value()),
           add] { return nullOr(changeBookmark(file, path, add)); },
          std::move(done));
}

void LocalFiles::list(const std::string& handle, Done done) {
  loopOnly_.check();
  auto path = pathOf(handle);
  if (!path) {
    // Unlike the other methods, a bad handle here reports the folder-access message and not the
    // file error.
    done(Error::failure(messages::kNoFolderAccess));
    return;
  }
  loop_.background(
      Lane::request(kLocalDisk),
      [folder = path.value().empty() ? homeFolder() : path.value(), showHidden = settings_.flag("hidden")] {
        auto listing = listFolder(folder, showHidden, FileOrder::forUser());
        if (!listing) {
          return Result<Json>(listing.error());
        }
        // The listing is written as text on the worker, so the main loop only passes it on.
        return Result<Json>(encodedText(listingText(std::move(listing.value()))));
      },
      lifetime_.guard(std::move(done)));
}

void LocalFiles::properties(const std::string& handle, Done done) {
  loopOnly_.check();
  auto path = pathOf(handle);
  if (!path) {
    done(path.error());
    return;
  }
  loop_.background(
      Lane::request(kLocalDisk), [path = std::move(path.value())] { return itemProperties(path); },
      lifetime_.guard(std::move(done)));
}

void LocalFiles::measure(const std::string& handle, const std::string& id, Done done) {
  loopOnly_.check();
  auto path = pathOf(handle);
  if (!path) {
    done(path.error());
    return;
  }
  // An earlier count under the same id is stopped before this one replaces it.
  stopMeasure(id);
  auto cancel = std::make_shared<CancelToken>();
  measures_[id] = cancel;
  // A long count must not hold up listings: it runs beside them.
  loop_.background(
      Lane::job(),
      [path = std::move(path.value()), cancel]() -> Result<Json> {
        auto size = folderSize(path, *cancel);
        if (!size) {
          return size.error();
        }
        const FolderSize& counted = size.value();
        return Json{{"bytes", counted.bytes},
                    {"files", counted.files},
                    {"folders", counted.folders},
                    {"unreadable", counted.unreadable}};
      },
      lifetime_.guard([this, id, cancel, done = std::move(done)](Result<Json> outcome) {
        // The entry is removed only when it still holds this count's token. If a newer measure
        // with the same id took its place, erasing it here would lose the newer token, and
        // stopMeasure could no longer stop that count.
        if (auto it = measures_.find(id); it != measures_.end() && it->second == cancel) {
          measures_.erase(it);
        }
        done(std::move(outcome));
      }));
}

void LocalFiles::stopMeasure(const std::string& id) {
  loopOnly_.check();
  if (auto it = measures_.find(id); it != measures_.end()) {
    // The count's own finish then finds no entry, or a different token, and leaves measures_
    // alone.
    it->second->cancel();
    measures_.erase(it);
  }
}

void LocalFiles::search(const std::string& handle, const std::string& query, Done done) {
  loopOnly_.check();
  auto path = pathOf(handle);
  if (!path) {
    // A search finds nothing where it cannot look, and says no more.
    done(Json::array());
    return;
  }
  loop_.background(
      Lane::request(kLocalDisk),
      [path = std::move(path.value()), query]() -> Result<Json> {
        auto found = searchTree(path, query);
        // entriesText moves the found entries' strings out as it writes them.
        return encodedText(entriesText(found));
      },
      lifetime_.guard(std::move(done)));
}

void LocalFiles::mkdir(const std::string& handle, const std::string& name, Done done) {
  loopOnly_.check();
  auto path = pathOf(handle);
  if (!path) {
    done(path.error());
    return;
  }
  // nullOr turns success into null, so `done` sees either null or the error.
  inOrder([path = std::move(path.value()), name] { return nullOr(createFolder(path, name)); },
          std::move(done));
}

void LocalFiles::rename(const std::string& handle, const std::string& name, Done done) {
  loopOnly_.check();
  auto path = pathOf(handle);
  if (!path) {
    done(path.error());
    return;
  }
  inOrder([path = std::move(path.value()), name] { return nullOr(renameInPlace(path, name)); },
          std::move(done));
}

void LocalFiles::trash(const std::vector<std::string>& handles, Done done) {
  loopOnly_.check();
  auto paths = pathsOf(handles);
  if (!paths) {
    done(paths.error());
    return;
  }
  trash_.put(std::move(paths.value()), std::move(done));
}

void LocalFiles::inOrder(std::function<Result<Json>()> work, Done done) {
  changes_.push_back(Change{std::move(work), std::move(done)});
  if (!changing_) {
    // When no change is running, this one starts now; otherwise it waits in changes_ until
    // startNextChange reaches it.
    startNextChange();
  }
}

void LocalFiles::startNextChange() {
  if (changes_.empty()) {
    // The queue is empty, so the next inOrder starts its own change at once.
    changing_ = false;
    return;
  }
  changing_ = true;
  Change change = std::move(changes_.front());
  changes_.pop_front();
  // The Ending is shared because the lane's closure may be copied; it is destroyed with the last
  // copy. So if the lane drops the work unrun, `done` still gets the interrupted failure, and the
  // queue moves on to the next change instead of stalling.
  auto ending =
      std::make_shared<Ending>(lifetime_.guard([this, done = std::move(change.done)](Result<Json> outcome) {
        done(std::move(outcome));
        // The next change starts only after this one's `done` has run.
        startNextChange();
      }));
  loop_.background(
      Lane::request(kLocalDisk), [work = std::move(change.work)] { return work(); },
      [ending](Result<Json> outcome) { (*ending)(std::move(outcome)); });
}

void LocalFiles::copy(const std::vector<std::string>& handles, const std::string& toHandle, bool move,
                      Done done) {
  loopOnly_.check();
  // An empty selection finishes with null at once, without a task on the list.
  if (handles.empty()) {
    done(Json(nullptr));
    return;
  }
  auto decoded = pathsOf(handles);
  auto target = pathOf(toHandle);
  if (!decoded || !target) {
    // When both fail, the failure of the items is reported.
    done(decoded ? target.error() : decoded.error());
    return;
  }
  const std::vector<std::string>& paths = decoded.value();
  const std::string& to = target.value();
  auto task =
      tasks_.add(move ? "move" : "copy",
                 messages::copyTitle(move, paths.size(), paths.size() == 1 ? itemName(paths.front()) : ""), 0,
                 messages::kCopyActivity);
  auto ending = std::make_shared<Ending>(
      lifetime_.guard([this, id = task.id, done = std::move(done)](Result<Json> outcome) {
        // The task ends with no error on success, and with the error otherwise.
        tasks_.finish(id, outcome ? std::nullopt : std::optional<Error>(outcome.error()));
        done(std::move(outcome));
      }));
  // The worker reports through the main loop, never touching the list itself.
  loop_.background(
      Lane::job(),
      [paths, to, move, box = task.box,
       reports = TransferReports(loop_, lifetime_.watch(), tasks_, task.id)]() mutable {
        auto throttled = reports.forFile(0);
        int64_t copied = 0;
        const CopyProgress progress{[&](int64_t total) { reports.total(total); },
                                    [&](int64_t bytes) {
                                      // The last count is kept so that it can be sent unthrottled
                                      // after the copy ends.
                                      copied = bytes;
                                      throttled(bytes);
                                    }};
        std::vector<std::string> placed;
        auto outcome = copyItems(paths, to, move, box.get(), &progress, &placed);
        // The last count goes through however soon after the one before.
        reports.progress(copied);
        // A copy, or any failure, finishes with null or the error; only a successful move reports
        // where the items went.
        if (!outcome || !move) {
          return nullOr(outcome);
        }
        // Where the items went, so that the page can move them back.
        Json placedHandles = Json::array();
        for (const auto& path : placed) {
          // An item with a valid UTF-8 path has no handle, so its plain path stands in for one.
          placedHandles.push_back(pathHandle(path).value_or(path));
        }
        return Result<Json>(Json{{"placed", std::move(placedHandles)}});
      },
      [ending](Result<Json> outcome) { (*ending)(std::move(outcome)); });
}

}  // namespace lokka
