/*
 * Implements TrashPlace: listing the desktop trash on a background lane, and trashing, restoring
 * and emptying through the InOrder runner so that they queue behind other disk changes. Every
 * listing or trashing result passes through remember, which adds its URIs to known_. restore
 * refuses any URI outside that set before doing any work, and a successful restore or any empty
 * prunes the set. Each public method first checks that it runs on the main loop, and wraps its
 * completion in lifetime_.guard.
 */
#include "engine/trash_place.h"

#include <algorithm>
#include <map>

#include "engine/file_ops.h"
#include "engine/listing.h"
#include "engine/local_entry.h"
#include "engine/messages.h"
#include "platform/trash.h"

namespace lokka {

namespace {

Json itemsText(std::vector<TrashedItem> items) {
  std::sort(items.begin(), items.end(), [](const TrashedItem& a, const TrashedItem& b) {
    return a.deleted != b.deleted ? a.deleted > b.deleted : a.uri < b.uri;
  });
  Json rows = Json::array();
  for (const auto& item : items) {
    rows.push_back({{"uri", item.uri},
                    {"name", displayText(item.name)},
                    {"from", displayText(item.origPath.empty() ? "" : parentOf(item.origPath))},
                    {"deleted", item.deleted},
                    {"size", item.size},
                    {"folder", item.folder}});
  }
  return rows;
}

// Trashes the paths and finds what each became in the trash: the new item
// recorded as coming from its path, else (a mount reached through a link
// records its own path) the new item of its name.
Result<Json> trashAndFind(const std::vector<std::string>& paths) {
  // Snapshot taken before trashing, so that items already in the trash can be told apart from new
  // ones by URI.
  auto before = trashedItems(TrashPlace::kLimit);
  auto moved = trashAll(paths);
  if (!moved) {
    return moved.error();
  }
  Json found = Json::array();
  // If the trash could not be read beforehand, the move still happened but nothing can be matched,
  // so the result is an empty list rather than an error.
  if (!before) {
    return found;
  }
  std::set<std::string> old;
  for (const auto& item : before.value()) {
    old.insert(item.uri);
  }
  auto after = trashedItems(TrashPlace::kLimit);
  if (!after) {
    return found;
  }
  std::vector<TrashedItem> fresh;
  for (auto& item : after.value()) {
    if (!old.contains(item.uri)) {
      fresh.push_back(std::move(item));
    }
  }
  std::set<std::string> taken;
  // Returns the first fresh item not yet handed out that fits, and marks it taken, so two paths
  // never receive the same trash item.
  auto pick = [&](auto&& fits) -> const TrashedItem* {
    for (const auto& item : fresh) {
      if (!taken.contains(item.uri) && fits(item)) {
        taken.insert(item.uri);
        return &item;
      }
    }
    return nullptr;
  };
  for (const auto& path : paths) {
    const TrashedItem* item = pick([&](const TrashedItem& i) { return i.origPath == path; });
    if (!item) {
      // Name fallback: a path such as "/home/u/link/doc.txt" whose item records
      // "/mnt/disk/doc.txt" still matches, on "doc.txt".
      item = pick([&](const TrashedItem& i) { return lastComponent(i.origPath) == lastComponent(path); });
    }
    // A path with no match is left out, so the result can be shorter than paths.
    if (item) {
      found.push_back({{"uri", item->uri}, {"name", displayText(item->name)}});
    }
  }
  return found;
}

}  // namespace

TrashPlace::TrashPlace(MainLoop& loop, InOrder inOrder) : loop_(loop), inOrder_(std::move(inOrder)) {}

void TrashPlace::remember(const Json& items) {
  for (const auto& item : items) {
    known_.insert(item.at("uri").get<std::string>());
  }
}

// The trash is read on the local-disk request lane. The URIs are remembered on the main loop
// before done runs, so the page can restore any item it was shown.
void TrashPlace::list(Done done) {
  loopOnly_.check();
  loop_.background(
      Lane::request(kLocalDisk),
      []() -> Result<Json> {
        auto items = trashedItems(kLimit);
        if (!items) {
          return items.error();
        }
        return itemsText(std::move(items.value()));
      },
      lifetime_.guard([this, done = std::move(done)](Result<Json> outcome) {
        if (outcome) {
          remember(outcome.value());
        }
        done(std::move(outcome));
      }));
}

void TrashPlace::put(std::vector<std::string> paths, Done done) {
  loopOnly_.check();
  inOrder_([paths = std::move(paths)] { return trashAndFind(paths); },
           lifetime_.guard([this, done = std::move(done)](Result<Json> outcome) {
             if (outcome) {
               remember(outcome.value());
             }
             done(std::move(outcome));
           }));
}

// All URIs are checked before any work, so a single unknown URI refuses the whole batch and
// nothing is restored.
void TrashPlace::restore(const std::vector<std::string>& uris, Done done) {
  loopOnly_.check();
  for (const auto& uri : uris) {
    if (!known_.contains(uri)) {
      done(Error::failure(messages::kNotInTrash));
      return;
    }
  }
  inOrder_(
      [uris] {
        // Stops at the first failure. Items restored before it stay restored.
        for (const auto& uri : uris) {
          if (auto restored = restoreFromTrash(uri); !restored) {
            return Result<Json>(restored.error());
          }
        }
        return Result<Json>(Json(nullptr));
      },
      lifetime_.guard([this, uris, done = std::move(done)](Result<Json> outcome) {
        // URIs are erased from known_ only when every restore succeeded.
        if (outcome) {
          for (const auto& uri : uris) {
            known_.erase(uri);
          }
        }
        done(std::move(outcome));
      }));
}

void TrashPlace::empty(Done done) {
  loopOnly_.check();
  inOrder_([] { return nullOr(emptyTrash()); },
           lifetime_.guard([this, done = std::move(done)](Result<Json> outcome) {
             // Cleared whether or not emptying succeeded.
             known_.clear();
             done(std::move(outcome));
           }));
}

}  // namespace lokka
