#include "scheme/thumbnails.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"

namespace lokka {

namespace {

// Bounds on what one preview may cost: the file read, and the decoded image.
constexpr std::int64_t kMaxSourceBytes = std::int64_t{256} << 20;
constexpr std::int64_t kMaxSourcePixels = std::int64_t{100} << 20;
constexpr std::size_t kChunk = 64 * 1024;

// Only the common formats: gdk-pixbuf's rarer loaders have a history of
// faults on hostile input, and a user's folder is hostile input.
constexpr std::array<std::string_view, 6> kFormats{"image/png",  "image/jpeg", "image/gif",
                                                   "image/webp", "image/bmp",  "image/tiff"};

template <class T>
struct GObjectDeleter {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct Fit {
  int pixels = 0;
  bool tooLarge = false;
};

void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* fit = static_cast<Fit*>(data);
  if (width <= 0 || height <= 0 || std::int64_t{width} * height > kMaxSourcePixels) {
    fit->tooLarge = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);
    return;
  }
  if (width <= fit->pixels && height <= fit->pixels) {
    return;
  }
  const double ratio = std::min(double(fit->pixels) / width, double(fit->pixels) / height);
  gdk_pixbuf_loader_set_size(loader, std::max(1, int(width * ratio + 0.5)),
                             std::max(1, int(height * ratio + 0.5)));
}

std::optional<std::string> mimeOf(const unsigned char* head, std::size_t size) {
  gboolean uncertain = FALSE;
  char* type = g_content_type_guess(nullptr, head, size, &uncertain);
  char* mime = type ? g_content_type_get_mime_type(type) : nullptr;
  std::optional<std::string> result;
  if (mime && std::find(kFormats.begin(), kFormats.end(), std::string_view(mime)) != kFormats.end()) {
    result = mime;
  }
  g_free(mime);
  g_free(type);
  return result;
}

}  // namespace

std::optional<std::string> renderThumbnail(const std::string& path, int pixels) {
  // Non-blocking open: a FIFO or device named by the page must not hold a worker.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxSourceBytes) {
    return std::nullopt;
  }
  std::vector<unsigned char> chunk(kChunk);
  auto readSome = [&]() -> ssize_t {
    for (;;) {
      ssize_t count = ::read(fd.get(), chunk.data(), chunk.size());
      if (count >= 0 || errno != EINTR) {
        return count;
      }
    }
  };
  ssize_t count = readSome();
  if (count <= 0) {
    return std::nullopt;
  }
  auto mime = mimeOf(chunk.data(), static_cast<std::size_t>(count));
  if (!mime) {
    return std::nullopt;
  }
  GError* error = nullptr;
  GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_mime_type(mime->c_str(), &error));
  if (!loader) {
    g_clear_error(&error);
    return std::nullopt;
  }
  Fit fit{pixels};
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSizePrepared), &fit);
  std::int64_t total = 0;
  bool ok = true;
  while (count > 0 && ok && !fit.tooLarge) {
    total += count;
    ok = total <= kMaxSourceBytes &&
         gdk_pixbuf_loader_write(loader.get(), chunk.data(), static_cast<gsize>(count), &error);
    count = ok ? readSome() : 0;
  }
  // Closed in every case: a loader left open complains when it is freed.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), ok && count == 0 ? &error : nullptr);
  g_clear_error(&error);
  if (!ok || count < 0 || !closed || fit.tooLarge) {
    return std::nullopt;
  }
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!decoded) {
    return std::nullopt;
  }
  // Camera pictures carry their rotation in EXIF.
  GPtr<GdkPixbuf> upright(gdk_pixbuf_apply_embedded_orientation(decoded));
  if (!upright) {
    return std::nullopt;
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(upright.get(), &buffer, &size, "png", &error, nullptr)) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::string png(buffer, size);
  g_free(buffer);
  return png;
}

Thumbnails::Thumbnails(MainLoop& loop, std::size_t maxBytes) : loop_(loop), maxBytes_(maxBytes) {}

void Thumbnails::png(const std::string& path, int size, int scale, Done done) {
  const std::string key = path + "|" + std::to_string(size) + ".0@" + std::to_string(scale);
  if (auto hit = index_.find(key); hit != index_.end()) {
    entries_.splice(entries_.begin(), entries_, hit->second);
    // Answered later all the same, so callers see one order of events.
    loop_.post([done = std::move(done), bytes = hit->second->second] { done(bytes); });
    return;
  }
  ++renderings_;
  const int pixels = size * std::max(1, scale);
  loop_.background(
      Lane::request("thumbnails"), [path, pixels] { return renderThumbnail(path, pixels); },
      [this, alive = std::weak_ptr<bool>(alive_), key,
       done = std::move(done)](std::optional<std::string> bytes) {
        Png png = bytes ? std::make_shared<const std::string>(std::move(*bytes)) : nullptr;
        if (png && !alive.expired()) {
          store(key, png);
        }
        done(png);
      });
}

void Thumbnails::store(const std::string& key, Png bytes) {
  if (index_.count(key) != 0 || bytes->size() > maxBytes_) {
    return;
  }
  entries_.emplace_front(key, bytes);
  index_[key] = entries_.begin();
  bytes_ += bytes->size();
  while (bytes_ > maxBytes_) {
    auto& last = entries_.back();
    bytes_ -= last.second->size();
    index_.erase(last.first);
    entries_.pop_back();
  }
}

}  // namespace lokka
