#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/main_loop.h"

namespace lokka {

// PNG bytes of a preview of the image file at `path`, scaled down to fit a
// square of `pixels` (never scaled up); nothing for a file that is not a
// readable regular image file of a common kind. Reads at most a bounded
// amount and refuses huge images before decoding them. Any thread.
std::optional<std::string> renderThumbnail(const std::string& path, int pixels);

// Thumbnails of local files, rendered on background threads, kept in a
// memory cache by path, size and scale. The cache does not look at the
// file's modification time: a changed file keeps its old thumbnail until the
// entry is evicted (least recently used first, past `maxBytes`) or the
// process ends. Failures are not cached. Main loop only.
class Thumbnails {
 public:
  using Png = std::shared_ptr<const std::string>;
  // Called once, later, on the main loop: the bytes, or null on failure.
  using Done = std::function<void(Png)>;

  explicit Thumbnails(MainLoop& loop, std::size_t maxBytes = std::size_t{64} << 20);
  Thumbnails(const Thumbnails&) = delete;
  Thumbnails& operator=(const Thumbnails&) = delete;

  // `size` in points, `scale` in pixels per point.
  void png(const std::string& path, int size, int scale, Done done);

  // How many renderings have started; tests use it to tell a cache hit.
  std::size_t renderings() const { return renderings_; }

 private:
  void store(const std::string& key, Png bytes);

  MainLoop& loop_;
  std::size_t maxBytes_;
  std::size_t bytes_ = 0;
  std::size_t renderings_ = 0;
  // Most recently used first.
  std::list<std::pair<std::string, Png>> entries_;
  std::unordered_map<std::string, std::list<std::pair<std::string, Png>>::iterator> index_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lokka
