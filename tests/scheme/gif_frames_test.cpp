/*
 * Checks that the GIF frame checker refuses any image with a frame larger than the logical screen.
 * The bytes may arrive all at once or one at a time, so the checker must keep its parse state
 * across feed calls. The builders write a screen descriptor, frames with data sub-blocks, and
 * extensions. Their payload bytes are chosen so that only a parser that skips sub-blocks gets
 * every verdict right.
 */
#include "scheme/gif_frames.h"

#include <gtest/gtest.h>

#include <string>

namespace lokka {
namespace {

// Little-endian 16-bit value as two bytes: 640 gives 0x80 then 0x02.
std::string le16(int value) { return {char(value & 0xff), char(value >> 8)}; }

// A GIF's pieces, byte by byte.
std::string screen(int width, int height, bool colourTable) {
  return "GIF89a" + le16(width) + le16(height) +
         (colourTable ? std::string("\x80\0\0", 3) : std::string(3, '\0')) +
         (colourTable ? std::string("\0\0\0\xff\xff\xff", 6) : "");
}
std::string frame(int width, int height, bool colourTable = false) {
  // The data's sub-blocks hold bytes that would read as an image or an
  // extension if taken for a block.
  return std::string("\x2c\0\0\0\0", 5) + le16(width) + le16(height) +
         (colourTable ? "\x81" : std::string(1, '\0')) + (colourTable ? std::string(12, '\x2c') : "") +
         std::string("\x02\x04\x2c\x21\x2c\x3b\x01\x44\x00", 9);
}
const std::string kControl("\x21\xf9\x04\x01\x00\x00\x00\x00", 8);  // a graphic control extension
const std::string kComment("\x21\xfe\x03\x2c\xff\xff\x02\x2c\x2c\x00", 10);
const std::string kEnd("\x3b", 1);

TEST(SchemeGifFrames, AFrameLargerThanTheScreenIsRefusedHoweverTheBytesArrive) {
  struct Case {
    const char* name;
    std::string bytes;
    bool accepted;
  };
  // The last case is accepted although 8 is wider than 4: 8×2 is 16 pixels, the same as the 4×4
  // screen, so the limit is on area, not on each side.
  const Case cases[] = {
      {"one frame as large as the screen", screen(4, 3, true) + frame(4, 3) + kEnd, true},
      {"frames within the screen, after extensions",
       screen(4, 3, false) + kComment + kControl + frame(2, 3) + frame(4, 1, true) + kEnd, true},
      {"a 1×1 screen with a huge frame", screen(1, 1, true) + frame(65535, 65535) + kEnd, false},
      {"a huge frame after extensions", screen(4, 3, true) + kControl + kComment + frame(640, 480) + kEnd,
       false},
      {"a huge second frame after a local colour table",
       screen(4, 3, false) + frame(4, 3, true) + kControl + frame(5, 3) + kEnd, false},
      {"a huge frame after bytes that begin no block",
       screen(1, 1, true) + std::string(20, '\xf9') + frame(64, 64) + kEnd, false},
      {"a frame wider but not larger than the screen", screen(4, 4, true) + frame(8, 2) + kEnd, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
    GifFrames whole;
    // The whole image in a single feed gives the verdict directly.
    EXPECT_EQ(whole.feed(data, c.bytes.size()), c.accepted);
    GifFrames byByte;
    bool accepted = true;
    for (std::size_t at = 0; at < c.bytes.size(); ++at) {
      // feed runs first, so every byte is still fed after a refusal. One false anywhere then
      // sticks through the &&, so a refusal at any byte refuses the whole image.
      accepted = byByte.feed(data + at, 1) && accepted;
    }
    EXPECT_EQ(accepted, c.accepted);
  }
}

}  // namespace
}  // namespace lokka
