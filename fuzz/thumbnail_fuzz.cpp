// Fuzz target: the decoding that the thumbnail helper runs, over the bytes of
// any file in a user's folder. Whatever the bytes, the decoding ends without
// a large allocation (an image that declares a huge size, or a GIF frame
// larger than its screen, is refused before its pixels exist), and what
// comes back is a PNG that fits the square asked for.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scheme/thumbnail_render.h"
#include "scratch.h"

namespace {

using lokka::fuzz::require;

constexpr int kPixels = 64;

// The helper reads the file through a descriptor; this one lives in memory.
int imageFile() {
  static const int fd = ::memfd_create("thumbnail", MFD_CLOEXEC);
  require(fd >= 0);
  return fd;
}

}  // namespace

// No single allocation of a preview needs more than this (an image at the
// size bound takes 160 MB): a larger one is a finding, seeds included.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> arguments(*argv, *argv + *argc);
  static char limit[] = "-malloc_limit_mb=256";
  arguments.insert(arguments.begin() + 1, limit);
  arguments.push_back(nullptr);
  *argc += 1;
  *argv = arguments.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = imageFile();
  require(::ftruncate(fd, 0) == 0);
  require(::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  require(::lseek(fd, 0, SEEK_SET) == 0);

  const auto png = lokka::renderThumbnail(fd, kPixels);
  if (png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    require(loader != nullptr);
    require(
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr));
    require(gdk_pixbuf_loader_close(loader, nullptr));
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    require(pixbuf != nullptr);
    require(gdk_pixbuf_get_width(pixbuf) <= kPixels && gdk_pixbuf_get_height(pixbuf) <= kPixels);
    g_object_unref(loader);
  }
  return 0;
}
