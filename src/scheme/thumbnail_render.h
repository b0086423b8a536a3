#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lokka {

// The largest image a preview is made of. A preview is at most 512 points at
// a few pixels per point, so this leaves a camera's pictures room while a
// decoded image (four bytes a pixel) stays far below the decoding helper's
// memory limit.
constexpr std::int64_t kMaxThumbnailSourcePixels = 40'000'000;
// The largest file read for a preview.
constexpr std::int64_t kMaxThumbnailSourceBytes = std::int64_t{256} << 20;

// PNG bytes of a preview of the image read from `fd` (from where it stands),
// scaled down to fit a square of `pixels` (never scaled up); nothing for what
// is not an image of a common kind, or one larger than the bounds above. The
// image's dimensions are checked as soon as its header is read, before any
// pixel buffer exists. Runs in the decoding helper, never in the window
// (a loader's fault must not take the window down). Any thread.
std::optional<std::string> renderThumbnail(int fd, int pixels);

}  // namespace lokka
