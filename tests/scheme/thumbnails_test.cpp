#include "scheme/thumbnails.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

#include "support/loop.h"
#include "support/sandbox.h"

namespace lokka {
namespace {

namespace fs = std::filesystem;

void writeImage(const fs::path& file, int width, int height, const char* type) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf, file.c_str(), type, nullptr, nullptr));
  g_object_unref(pixbuf);
}

struct Size {
  int width = 0;
  int height = 0;
  std::string format;
};

// What the bytes decode to, read back by gdk-pixbuf.
std::optional<Size> decode(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool ok =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr);
  std::optional<Size> size;
  if (ok && gdk_pixbuf_loader_get_pixbuf(loader)) {
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    gchar* name = gdk_pixbuf_format_get_name(gdk_pixbuf_loader_get_format(loader));
    size = Size{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), name};
    g_free(name);
  } else if (!ok) {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return size;
}

class SchemeThumbnails : public ::testing::Test {
 protected:
  void SetUp() override {
    writeImage(sandbox / "wide.png", 800, 400, "png");
    writeImage(sandbox / "tall.jpg", 300, 900, "jpeg");
    writeImage(sandbox / "small.png", 20, 10, "png");
    sandbox.write("notes.txt", "Это текст, а не картинка.\n");
    sandbox.write("fake.png", "not a png at all, whatever the name says");
    ASSERT_EQ(::mkfifo((sandbox / "pipe.png").c_str(), 0600), 0);
  }

  // One request through the cache, answered on the main loop.
  Thumbnails::Png ask(const fs::path& file, int size, int scale = 1) {
    bool answered = false;
    Thumbnails::Png result;
    thumbnails.png(file.string(), size, scale, [&](Thumbnails::Png png) {
      answered = true;
      result = std::move(png);
    });
    EXPECT_FALSE(answered) << "answered before the caller returned";
    EXPECT_TRUE(test::runLoopUntil([&] { return answered; }));
    return result;
  }

  test::Sandbox sandbox;
  GlibMainLoop loop;
  Thumbnails thumbnails{loop};
};

TEST_F(SchemeThumbnails, PngAndJpegComeBackScaledToFitAsPng) {
  struct Case {
    const char* file;
    int size;
    int scale;
    int width;
    int height;
  };
  const Case cases[] = {
      {"wide.png", 128, 1, 128, 64},
      {"wide.png", 128, 2, 256, 128},
      {"tall.jpg", 64, 1, 21, 64},
      {"tall.jpg", 300, 2, 200, 600},
      // Never scaled up.
      {"small.png", 128, 2, 20, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.size) + "x" + std::to_string(c.scale));
    auto png = ask(sandbox / c.file, c.size, c.scale);
    ASSERT_TRUE(png);
    auto size = decode(*png);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->format, "png");
    EXPECT_EQ(size->width, c.width);
    EXPECT_EQ(size->height, c.height);
  }
}

TEST_F(SchemeThumbnails, WhatIsNoImageFails) {
  for (const char* file : {"notes.txt", "fake.png", "pipe.png", "missing.png", "."}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(ask(sandbox / file, 128));
  }
}

TEST_F(SchemeThumbnails, ASecondRequestComesFromTheCacheEvenAfterTheFileChanged) {
  auto first = ask(sandbox / "wide.png", 128);
  ASSERT_TRUE(first);
  EXPECT_EQ(thumbnails.renderings(), 1u);
  writeImage(sandbox / "wide.png", 100, 100, "png");
  auto second = ask(sandbox / "wide.png", 128);
  EXPECT_EQ(thumbnails.renderings(), 1u);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  // Another size is another entry.
  auto other = ask(sandbox / "wide.png", 64);
  EXPECT_EQ(thumbnails.renderings(), 2u);
  ASSERT_TRUE(other);
  EXPECT_EQ(decode(*other)->width, 64);
}

TEST_F(SchemeThumbnails, AFailureIsNotCachedSoALaterRequestRetries) {
  sandbox.write("later.png", "not yet an image");
  EXPECT_FALSE(ask(sandbox / "later.png", 128));
  writeImage(sandbox / "later.png", 50, 50, "png");
  auto png = ask(sandbox / "later.png", 128);
  EXPECT_EQ(thumbnails.renderings(), 2u);
  EXPECT_TRUE(png);
}

TEST_F(SchemeThumbnails, TheCacheKeepsToItsBoundDroppingTheLeastRecentlyUsed) {
  auto sizeOf = [&](int points) {
    auto png = renderThumbnail((sandbox / "wide.png").string(), points);
    return png ? png->size() : 0;
  };
  // Room for two of these thumbnails, not three.
  const std::size_t one = std::max({sizeOf(100), sizeOf(101), sizeOf(102)});
  Thumbnails small(loop, one * 2 + one / 2);
  auto askSmall = [&](int points) {
    bool answered = false;
    small.png((sandbox / "wide.png").string(), points, 1, [&](Thumbnails::Png) { answered = true; });
    EXPECT_TRUE(test::runLoopUntil([&] { return answered; }));
  };
  askSmall(100);
  askSmall(101);
  askSmall(100);  // now the most recently used
  askSmall(102);  // evicts 101
  EXPECT_EQ(small.renderings(), 3u);
  askSmall(100);
  EXPECT_EQ(small.renderings(), 3u);
  askSmall(101);
  EXPECT_EQ(small.renderings(), 4u);
}

TEST_F(SchemeThumbnails, AnAnswerAfterTheCacheIsGoneStillArrives) {
  bool answered = false;
  {
    Thumbnails shortLived(loop);
    shortLived.png((sandbox / "wide.png").string(), 64, 1,
                   [&](Thumbnails::Png png) { answered = png != nullptr; });
  }
  EXPECT_TRUE(test::runLoopUntil([&] { return answered; }));
}

}  // namespace
}  // namespace lokka
