#include "scheme/thumbnails.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "common/unique_fd.h"
#include "scheme/thumbnail_render.h"

namespace lokka {

namespace {

// What a failure costs in the cache beside its key, so that a folder of
// broken files keeps to the bound as well.
constexpr std::size_t kFailureCost = 128;
// A preview is at most 512 points; this bounds the scale a monitor reports.
constexpr int kMaxPixels = 4096;

struct Rendered {
  std::optional<std::string> png;
  // Only for a regular file.
  std::optional<Thumbnails::Identity> identity;
  bool decoded = false;
};

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Background thread: what the cache asks of a file, and of the helper.
Rendered render(const ThumbnailHelper& helper, const std::string& path, int pixels,
                const std::optional<Thumbnails::Identity>& failed) {
  Rendered rendered;
  // Non-blocking open: a FIFO or device named by the page must not hold a worker.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return rendered;
  }
  rendered.identity =
      Thumbnails::Identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
  if (info.st_size > kMaxThumbnailSourceBytes || (failed && *failed == *rendered.identity)) {
    return rendered;
  }
  // The helper reads the file through this descriptor: it opens nothing by name.
  HelperRun run = runThumbnailHelper(helper, fd.get(), pixels);
  rendered.decoded = run.started;
  rendered.png = std::move(run.png);
  return rendered;
}

}  // namespace

bool Thumbnails::Identity::operator==(const Identity& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         sameTime(modified, other.modified) && sameTime(changed, other.changed);
}

Thumbnails::Thumbnails(MainLoop& loop, ThumbnailHelper helper, std::size_t maxBytes)
    : loop_(loop), helper_(std::move(helper)), maxBytes_(maxBytes) {}

void Thumbnails::png(const std::string& path, int size, int scale, Done done) {
  loopOnly_.check();
  const std::string key = path + "|" + std::to_string(size) + ".0@" + std::to_string(scale);
  std::optional<Identity> failed;
  if (auto hit = index_.find(key); hit != index_.end()) {
    entries_.splice(entries_.begin(), entries_, hit->second);
    const Entry& entry = hit->second->second;
    if (entry.bytes) {
      // Answered later all the same, so callers see one order of events.
      loop_.post([done = std::move(done), bytes = entry.bytes] { done(bytes); });
      return;
    }
    failed = entry.failed;
  }
  const int pixels = std::clamp(size * std::max(1, scale), 1, kMaxPixels);
  loop_.background(
      Lane::request("thumbnails"),
      [helper = helper_, path, pixels, failed] { return render(helper, path, pixels, failed); },
      [this, alive = std::weak_ptr<bool>(alive_), key, done = std::move(done)](Rendered rendered) {
        Png png = rendered.png ? std::make_shared<const std::string>(std::move(*rendered.png)) : nullptr;
        if (!alive.expired()) {
          renderings_ += rendered.decoded ? 1 : 0;
          if (png) {
            store(key, Entry{png, std::nullopt, png->size()});
          } else if (rendered.identity) {
            store(key, Entry{nullptr, rendered.identity, key.size() + kFailureCost});
          }
        }
        done(png);
      });
}

void Thumbnails::store(const std::string& key, Entry entry) {
  if (entry.cost > maxBytes_) {
    return;
  }
  if (auto found = index_.find(key); found != index_.end()) {
    // Of two renderings of one key the first thumbnail stays; a failure
    // gives way to what came after it.
    if (found->second->second.bytes) {
      return;
    }
    bytes_ -= found->second->second.cost;
    entries_.erase(found->second);
    index_.erase(found);
  }
  bytes_ += entry.cost;
  entries_.emplace_front(key, std::move(entry));
  index_[key] = entries_.begin();
  while (bytes_ > maxBytes_) {
    auto& last = entries_.back();
    bytes_ -= last.second.cost;
    index_.erase(last.first);
    entries_.pop_back();
  }
}

}  // namespace lokka
