/*
 * Builds small in-memory image files whose headers declare far larger dimensions than their data
 * holds, to exercise a decoder's size limits. Little-endian and big-endian writers lay out each
 * format byte by byte. PNG and TIFF deflate long runs of zero bytes with zlib, so a few kilobytes
 * expand to the declared size. The JPEG is saved from a real 16×16 pixbuf through gdk-pixbuf and
 * then has its frame header patched. imageBombs clamps each size to what its format's fields can
 * hold, and blackPng reuses the PNG writer with every row present.
 */
#include "support/image_bombs.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace lokka::test {

namespace {

// Writes the low 16 bits, low byte first. The 24-bit and 32-bit writers build on it, so 0x00012345
// comes out as 45 23 01 00.
void put16le(std::string& out, std::uint32_t value) {
  out.push_back(char(value & 0xff));
  out.push_back(char((value >> 8) & 0xff));
}
void put32le(std::string& out, std::uint32_t value) {
  put16le(out, value & 0xffff);
  put16le(out, value >> 16);
}
void put24le(std::string& out, std::uint32_t value) {
  put16le(out, value & 0xffff);
  out.push_back(char((value >> 16) & 0xff));
}
void put32be(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(char((value >> shift) & 0xff));
  }
}

// Emits the length, the four-byte type, the data and a CRC-32. The type is joined to the data
// first because the checksum covers both.
void pngChunk(std::string& out, const char* type, const std::string& data) {
  put32be(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  out += typed;
  put32be(out, static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                                  static_cast<uInt>(typed.size()))));
}

// A grey 8-bit PNG whose data is `rows` black rows (all of them when `rows` is the height).
std::string png(int width, int height, int rows) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put32be(header, width);
  put32be(header, height);
  header += std::string("\x08\x00\x00\x00\x00", 5);  // 8 bits, grey, deflate, filter 0, no interlace
  pngChunk(out, "IHDR", header);

  z_stream stream{};
  if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("deflateInit failed");
  }
  // Each scanline is one filter byte followed by width grey bytes, all zero. A row 100000 wide is
  // therefore 100001 zero bytes, which deflate shrinks to almost nothing.
  const std::string row(static_cast<std::size_t>(width) + 1, '\0');  // filter byte, then the pixels
  std::string data;
  std::string buffer(64 * 1024, '\0');
  // Runs rows + 1 times, and the extra pass feeds no input and calls Z_FINISH to flush the stream.
  // With rows 1 only one row of data backs the whole declared height.
  for (int line = 0; line <= rows; ++line) {
    const bool last = line == rows;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
    int result = Z_OK;
    // Keeps draining while deflate fills the whole 64 KiB buffer, and on the last pass until
    // Z_STREAM_END, so no compressed output is left inside zlib.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
      stream.avail_out = static_cast<uInt>(buffer.size());
      result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      data.append(buffer.data(), buffer.size() - stream.avail_out);
    } while (stream.avail_out == 0 || (last && result != Z_STREAM_END));
  }
  deflateEnd(&stream);
  pngChunk(out, "IDAT", data);
  pngChunk(out, "IEND", "");
  return out;
}

// A grey TIFF whose strips all point at one deflated strip of black rows: a
// few kilobytes that decode to the whole image.
std::string tiff(std::uint32_t width, std::uint32_t height) {
  // Each strip holds about one mebibyte of pixels. A width of 100000 gives 10 rows per strip, and
  // a height of 100000 then needs 10000 strips.
  const std::uint32_t rows = std::max<std::uint32_t>(1, (1u << 20) / width);
  const std::uint32_t strips = (height + rows - 1) / rows;
  const std::string raw(std::size_t{rows} * width, '\0');
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string strip(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(strip.data()), &packedSize,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  strip.resize(packedSize);

  struct Tag {
    std::uint16_t tag;
    std::uint16_t type;  // 3 SHORT, 4 LONG
    std::uint32_t count;
    std::uint32_t value;
  };
  const std::uint32_t count = 9;
  // The 8-byte header comes first, then the directory: a 2-byte count, 12 bytes per entry and a
  // 4-byte link to the next directory, so 8 + 2 + 9×12 + 4 = 122. The offset table, the size table
  // and the single strip follow.
  const std::uint32_t offsets = 8 + 2 + count * 12 + 4;
  const std::uint32_t sizes = offsets + 4 * strips;
  const std::uint32_t data = sizes + 4 * strips;
  const Tag tags[count] = {
      {256, 4, 1, width},      {257, 4, 1, height},       {258, 3, 1, 8}, {259, 3, 1, 8},  // 8-bit, deflated
      {262, 3, 1, 1},          {273, 4, strips, offsets}, {277, 3, 1, 1}, {278, 4, 1, rows},
      {279, 4, strips, sizes},
  };
  std::string out("II*\0", 4);
  put32le(out, 8);
  put16le(out, count);
  for (const Tag& tag : tags) {
    put16le(out, tag.tag);
    put16le(out, tag.type);
    put32le(out, tag.count);
    put32le(out, tag.value);  // a SHORT sits in the first two bytes, little-endian
  }
  put32le(out, 0);
  // Every strip offset points at the same bytes, so one compressed strip stands in for all of
  // them.
  for (std::uint32_t i = 0; i < strips; ++i) {
    put32le(out, data);
  }
  for (std::uint32_t i = 0; i < strips; ++i) {
    put32le(out, static_cast<std::uint32_t>(strip.size()));
  }
  return out + strip;
}

// A one-frame GIF: a logical screen and a frame at 0,0 with one pixel's data.
std::string gif(std::uint16_t width, std::uint16_t height, std::uint16_t frameWidth,
                std::uint16_t frameHeight) {
  std::string out("GIF89a", 6);
  put16le(out, width);
  put16le(out, height);
  out += std::string("\x80\x00\x00", 3);              // a two-colour global table
  out += std::string("\x00\x00\x00\xff\xff\xff", 6);  // black, white
  out += std::string("\x2c\x00\x00\x00\x00", 5);      // an image at 0,0
  put16le(out, frameWidth);
  put16le(out, frameHeight);
  out += std::string("\x00\x02\x02\x44\x01\x00\x3b", 7);  // one pixel's data, then the end
  return out;
}

// Wraps two chunks in a RIFF container whose size field counts the form type plus both chunks.
// Width and height are stored minus one in 24 bits each, so the clamped value 1<<24 is written as
// 0xffffff.
std::string webp(std::uint32_t width, std::uint32_t height) {
  std::string chunk("VP8X", 4);
  put32le(chunk, 10);
  chunk += std::string("\x00\x00\x00\x00", 4);
  put24le(chunk, width - 1);
  put24le(chunk, height - 1);
  std::string image("VP8 ", 4);
  put32le(image, 18);
  image += std::string("\x30\x01\x00\x9d\x01\x2a\x01\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00", 18);
  std::string out("RIFF", 4);
  put32le(out, static_cast<std::uint32_t>(4 + chunk.size() + image.size()));
  return out + "WEBP" + chunk + image;
}

// Declares a 54-byte header followed by only 64 zero bytes of pixels, far fewer than width ×
// height 24-bit pixels would need.
std::string bmp(std::uint32_t width, std::uint32_t height) {
  std::string out("BM", 2);
  put32le(out, 54 + 64);
  put32le(out, 0);
  put32le(out, 54);
  put32le(out, 40);
  put32le(out, width);
  put32le(out, height);
  put16le(out, 1);
  put16le(out, 24);
  put32le(out, 0);
  put32le(out, 0);
  put32le(out, 2835);
  put32le(out, 2835);
  put32le(out, 0);
  put32le(out, 0);
  return out + std::string(64, '\0');
}

// A real 16×16 JPEG with other dimensions written into its frame header.
std::string jpeg(std::uint16_t width, std::uint16_t height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 16);
  gdk_pixbuf_fill(pixbuf, 0x808080ff);
  gchar* buffer = nullptr;
  gsize size = 0;
  const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    throw std::runtime_error("no JPEG saver");
  }
  std::string out(buffer, size);
  g_free(buffer);
  // Finds the first 0xff 0xc0 marker, then skips the two length bytes and the one precision byte.
  // Height and width follow at offsets 5 to 8 as big-endian 16-bit values. If the saver wrote no
  // marker of this kind, this throws.
  const auto frame = out.find("\xff\xc0", 0, 2);
  if (frame == std::string::npos) {
    throw std::runtime_error("no baseline frame header");
  }
  out[frame + 5] = char(height >> 8);
  out[frame + 6] = char(height & 0xff);
  out[frame + 7] = char(width >> 8);
  out[frame + 8] = char(width & 0xff);
  return out;
}

}  // namespace

std::vector<ImageBomb> imageBombs(int width, int height) {
  // The GIF and JPEG size fields are 16 bits wide, so larger values are clamped instead of
  // wrapped. The default of 100000 becomes 65535.
  const auto limit16 = [](int value) { return static_cast<std::uint16_t>(std::min(value, 65'535)); };
  const auto limit24 = [](int value) { return static_cast<std::uint32_t>(std::min(value, 1 << 24)); };
  return {
      {"bomb.tiff", tiff(width, height)},
      {"bomb.png", png(width, height, 1)},
      {"bomb.gif", gif(limit16(width), limit16(height), limit16(width), limit16(height))},
      // The screen passes the size check; the frame the loader allocates would not.
      {"frame-bomb.gif", gif(1, 1, limit16(width), limit16(height))},
      {"bomb.webp", webp(limit24(width), limit24(height))},
      {"bomb.jpg", jpeg(limit16(width), limit16(height))},
      {"bomb.bmp", bmp(width, height)},
  };
}

std::string blackPng(int width, int height) { return png(width, height, height); }

}  // namespace lokka::test
