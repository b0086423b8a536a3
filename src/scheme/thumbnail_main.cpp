// lokka-thumbnail PIXELS: reads an image from standard input and writes a PNG
// preview of it, fitting a square of PIXELS, to standard output; exits with 0
// when it wrote one, 1 otherwise. The window runs it once per preview.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "platform/confinement.h"
#include "scheme/thumbnail_render.h"

namespace {

// Enough for the largest image allowed at four bytes a pixel, with its
// scaled copy and the libraries; a loader that asks for more is refused.
constexpr std::uint64_t kAddressSpace = std::uint64_t{768} << 20;
constexpr unsigned kCpuSeconds = 10;
constexpr int kMaxPixels = 8192;

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int pixels = 0;
  const std::string_view text = argc == 2 ? argv[1] : "";
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), pixels);
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || pixels < 1 ||
      pixels > kMaxPixels) {
    ::_exit(2);
  }
  lokka::confineProcess({.addressSpaceBytes = kAddressSpace, .cpuSeconds = kCpuSeconds});
  const auto png = lokka::renderThumbnail(STDIN_FILENO, pixels);
  // _exit: nothing of the loaders' needs tearing down, and a sanitizer
  // build's leak check would fail the run over what they keep for the process.
  ::_exit(png && writeAll(STDOUT_FILENO, *png) ? 0 : 1);
}
