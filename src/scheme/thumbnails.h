#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/main_loop.h"
#include "platform/main_loop_only.h"
#include "scheme/thumbnail_helper.h"

namespace lokka {

// Thumbnails of local files, each decoded by a helper process (see
// ThumbnailHelper) run from a background thread, kept in a memory cache by
// path, size and scale. A thumbnail that was made is kept without looking at
// the file again: a changed file keeps its old thumbnail until the entry is
// evicted (least recently used first, past `maxBytes`) or the process ends. A
// failure is kept with the file's identity (device, inode, size and times):
// the file is decoded again only once it changed. Main loop only.
class Thumbnails {
 public:
  using Png = std::shared_ptr<const std::string>;
  // Called once, later, on the main loop: the bytes, or null on failure.
  using Done = std::function<void(Png)>;

  Thumbnails(MainLoop& loop, ThumbnailHelper helper, std::size_t maxBytes = std::size_t{64} << 20);
  Thumbnails(const Thumbnails&) = delete;
  Thumbnails& operator=(const Thumbnails&) = delete;

  // `size` in points, `scale` in pixels per point.
  void png(const std::string& path, int size, int scale, Done done);

  // How many times a file was handed to a helper; tests use it to tell a
  // cache hit, of a thumbnail or of a failure.
  std::size_t renderings() const {
    loopOnly_.check();
    return renderings_;
  }

  // What tells one state of a file from another.
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const Identity& other) const;
  };

 private:
  MainLoopOnly loopOnly_;
  struct Entry {
    Png bytes;                       // null for a failure
    std::optional<Identity> failed;  // the file as it was when it failed
    std::size_t cost = 0;
  };
  using Entries = std::list<std::pair<std::string, Entry>>;

  void store(const std::string& key, Entry entry);

  MainLoop& loop_;
  ThumbnailHelper helper_;
  std::size_t maxBytes_;
  std::size_t bytes_ = 0;
  std::size_t renderings_ = 0;
  // Most recently used first.
  Entries entries_;
  std::unordered_map<std::string, Entries::iterator> index_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lokka
