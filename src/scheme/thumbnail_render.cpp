#include "scheme/thumbnail_render.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "scheme/gif_frames.h"

namespace lokka {

namespace {

constexpr std::size_t kChunk = std::size_t{64} << 10;
constexpr ssize_t kSlice = ssize_t{4} << 10;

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
  if (width <= 0 || height <= 0 || std::int64_t{width} * height > kMaxThumbnailSourcePixels) {
    fit->tooLarge = true;
    // 0×0 makes the loaders (TIFF, PNG, JPEG, GIF) stop before they allocate
    // the image; any other size only scales what they still decode whole.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  if (width <= fit->pixels && height <= fit->pixels) {
    return;
  }
  const double ratio = std::min(double(fit->pixels) / width, double(fit->pixels) / height);
  gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(std::lround(width * ratio))),
                             std::max(1, static_cast<int>(std::lround(height * ratio))));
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

// The BMP loader (gdk-pixbuf 2.42) grows its buffer to the size the file
// gives for its info header before it checks that size: gigabytes for a
// 60-byte file. The largest real header (BITMAPV5HEADER) is 124 bytes.
bool bmpHeaderTooLarge(const unsigned char* head, std::size_t size) {
  if (size < 18) {
    return false;  // the loader waits for more, and fails at the end
  }
  const std::uint32_t header = head[14] | head[15] << 8 | head[16] << 16 | std::uint32_t{head[17]} << 24;
  return header > 124;
}

}  // namespace

std::optional<std::string> renderThumbnail(int fd, int pixels) {
  std::vector<unsigned char> chunk(kChunk);
  auto readSome = [&]() -> ssize_t {
    for (;;) {
      ssize_t count = ::read(fd, chunk.data(), chunk.size());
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
  if (!mime || (*mime == "image/bmp" && bmpHeaderTooLarge(chunk.data(), static_cast<std::size_t>(count)))) {
    return std::nullopt;
  }
  GError* error = nullptr;
  GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_mime_type(mime->c_str(), &error));
  if (!loader) {
    g_clear_error(&error);
    return std::nullopt;
  }
  Fit fit{pixels};
  std::optional<GifFrames> gif;
  if (*mime == "image/gif") {
    gif.emplace();
  }
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSizePrepared), &fit);
  std::int64_t total = 0;
  bool ok = true;
  while (count > 0 && ok && !fit.tooLarge) {
    total += count;
    ok = total <= kMaxThumbnailSourceBytes;
    // In slices: the PNG loader inflates all it was given even after it
    // refused the size, and 64 KiB can hold 64 MiB of image data.
    for (ssize_t fed = 0; ok && !fit.tooLarge && fed < count; fed += kSlice) {
      const auto slice = static_cast<gsize>(std::min<ssize_t>(kSlice, count - fed));
      if (gif && !gif->feed(chunk.data() + fed, slice)) {
        fit.tooLarge = true;
        break;
      }
      ok = gdk_pixbuf_loader_write(loader.get(), chunk.data() + fed, slice, &error);
      g_clear_error(&error);
    }
    count = ok && !fit.tooLarge ? readSome() : 0;
  }
  // Closed in every case: a loader left open complains when it is freed. The
  // TIFF loader reads its header only here, and stops at the 0×0 size.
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

}  // namespace lokka
