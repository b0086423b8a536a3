#include "engine/local_files.h"

#include "common/messages.h"
#include "engine/file_ops.h"
#include "engine/file_order.h"
#include "engine/listing.h"
#include "engine/local_entry.h"
#include "engine/places.h"
#include "engine/search.h"
#include "engine/settings.h"
#include "engine/task_registry.h"
#include "platform/user_folders.h"

namespace lokka {

LocalFiles::LocalFiles(MainLoop& loop, const Settings& settings, TaskRegistry& tasks)
    : loop_(loop), settings_(settings), tasks_(tasks) {}

Json LocalFiles::places() const { return userPlaces(); }

void LocalFiles::list(const std::string& path, Done done) {
  loop_.background(
      Lane::request(kLocalDisk),
      [folder = path.empty() ? homeFolder() : path, showHidden = settings_.flag("hidden")] {
        return listFolder(folder, showHidden, FileOrder::forUser());
      },
      lifetime_.guard(std::move(done)));
}

void LocalFiles::search(const std::string& path, const std::string& query, Done done) {
  loop_.background(
      Lane::request(kLocalDisk),
      [path, query]() -> Result<Json> {
        Json found = Json::array();
        for (auto& entry : searchTree(path, query)) {
          found.push_back(entryJson(std::move(entry)));
        }
        return found;
      },
      lifetime_.guard(std::move(done)));
}

void LocalFiles::mkdir(const std::string& path, const std::string& name, Done done) {
  inOrder([path, name] { return createFolder(path, name); }, std::move(done));
}

void LocalFiles::rename(const std::string& path, const std::string& name, Done done) {
  inOrder([path, name] { return renameInPlace(path, name); }, std::move(done));
}

void LocalFiles::trash(const std::vector<std::string>& paths, Done done) {
  inOrder([paths] { return trashAll(paths); }, std::move(done));
}

void LocalFiles::inOrder(std::function<Result<void>()> work, Done done) {
  changes_.push_back(Change{std::move(work), std::move(done)});
  if (!changing_) {
    startNextChange();
  }
}

void LocalFiles::startNextChange() {
  if (changes_.empty()) {
    changing_ = false;
    return;
  }
  changing_ = true;
  Change change = std::move(changes_.front());
  changes_.pop_front();
  // Ends the change once, whether the work ran or the lane refused it (then
  // the closure is dropped on the main loop, unrun): the next one starts.
  struct Ending {
    explicit Ending(std::function<void(Result<Json>)> end) : finish(std::move(end)) {}
    Ending(const Ending&) = delete;
    Ending& operator=(const Ending&) = delete;
    ~Ending() {
      if (finish) {
        finish(Error::failure(commonmessage::kInterrupted));
      }
    }
    std::function<void(Result<Json>)> finish;
  };
  auto ending =
      std::make_shared<Ending>(lifetime_.guard([this, done = std::move(change.done)](Result<Json> outcome) {
        done(std::move(outcome));
        startNextChange();
      }));
  loop_.background(
      Lane::request(kLocalDisk), [work = std::move(change.work)] { return nullOr(work()); },
      [ending](Result<Json> outcome) { std::exchange(ending->finish, nullptr)(std::move(outcome)); });
}

void LocalFiles::copy(const std::vector<std::string>& paths, const std::string& to, bool move, Done done) {
  auto box = std::make_shared<CancelToken>();
  const std::uint64_t copy = tasks_.addCopy(box);
  loop_.background(
      Lane::job(), [paths, to, move, box] { return nullOr(copyItems(paths, to, move, box.get())); },
      lifetime_.guard([this, copy, done = std::move(done)](Result<Json> outcome) {
        tasks_.endCopy(copy);
        done(std::move(outcome));
      }));
}

}  // namespace lokka
