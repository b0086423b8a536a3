#pragma once

#include <string>
#include <vector>

namespace lokka::test {

// Small image files that declare huge dimensions: decoded whole, each would
// take gigabytes. Written byte by byte (the JPEG from a small real one).
struct ImageBomb {
  std::string name;  // a file name with the kind's extension
  std::string bytes;
};

// TIFF, PNG, GIF (as its screen, and as a frame of a 1×1 screen), WebP, JPEG
// and BMP, each declaring `width` × `height` (within what its format can hold).
std::vector<ImageBomb> imageBombs(int width = 100'000, int height = 100'000);

// A complete grey PNG of `width` × `height`, all black: a few kilobytes per
// million pixels.
std::string blackPng(int width, int height);

}  // namespace lokka::test
