#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lokka {

// Reads a GIF's block structure as its bytes pass by, for what gdk-pixbuf's
// size check does not see: the loader (2.42) allocates each frame at the
// frame's own size, while only the logical screen's size reaches the check,
// so a 1×1 GIF may hold a frame of 65535×65535. A frame larger than the
// screen (in pixels) is refused here before the loader is given its header.
class GifFrames {
 public:
  // Whether the bytes so far, fed in order, declare no frame larger than the
  // screen. Once false, stays false.
  bool feed(const unsigned char* data, std::size_t size);

 private:
  enum class State { header, block, label, descriptor, codeSize, subBlock, done };

  void take();

  State state_ = State::header;
  std::size_t want_ = 13;  // signature and logical screen descriptor
  std::vector<unsigned char> field_;
  std::size_t skip_ = 0;
  std::int64_t screen_ = 0;
  bool refused_ = false;
};

}  // namespace lokka
