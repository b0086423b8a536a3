/*
 * Tests the cache that turns an image file into a PNG thumbnail by running a separate helper
 * program, with each answer delivered through a callback on the GLib main loop. Each test writes
 * images and non-images into a sandbox and asks through askOf, which spins the loop until the
 * callback fires. It then decodes the answer with gdk-pixbuf to check its format and size.
 * renderings() counts helper runs, so tests read it to tell a cached answer from a fresh one.
 * Other cases use shell scripts as the helper, a small byte budget, or a cache destroyed before
 * its answer arrives.
 */
#include "scheme/thumbnails.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "common/unique_fd.h"
#include "support/image_bombs.h"
#include "support/loop.h"
#include "support/sandbox.h"

namespace lokka {
namespace {

namespace fs = std::filesystem;

// Writes a solid-colour image of the given size, where type is a gdk-pixbuf saver name such as
// "png", "jpeg" or "tiff". ASSERT_TRUE returns only from this helper, not from the calling SetUp.
void writeImage(const fs::path& file, int width, int height, const char* type) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf, file.c_str(), type, nullptr, nullptr));
  g_object_unref(pixbuf);
}

// Dimensions and gdk-pixbuf format name (for example "png") of decoded bytes.
struct Size {
  int width = 0;
  int height = 0;
  std::string format;
};

// What the bytes decode to, read back by gdk-pixbuf.
std::optional<Size> decode(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // The && skips the close when the write fails, so the else branch below closes the loader in
  // that case before it is released.
  bool ok =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr);
  std::optional<Size> size;
  // Holds only when the bytes formed a complete image; a truncated or non-image stream leaves size
  // empty.
  if (ok && gdk_pixbuf_loader_get_pixbuf(loader)) {
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The returned name belongs to the caller, so it is copied into the std::string before g_free.
    gchar* name = gdk_pixbuf_format_get_name(gdk_pixbuf_loader_get_format(loader));
    size = Size{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), name};
    g_free(name);
  } else if (!ok) {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return size;
}

// The helper program as built beside `lokka`.
ThumbnailHelper builtHelper() { return ThumbnailHelper{LOKKA_THUMBNAIL_HELPER}; }

// Every test gets fresh samples: two images larger than any requested box, one smaller, a text
// file, text named like a PNG, and a FIFO.
class SchemeThumbnails : public ::testing::Test {
 protected:
  void SetUp() override {
    writeImage(sandbox / "wide.png", 800, 400, "png");
    writeImage(sandbox / "tall.jpg", 300, 900, "jpeg");
    writeImage(sandbox / "small.png", 20, 10, "png");
    sandbox.write("notes.txt", "Это текст, а не картинка.\n");
    sandbox.write("fake.png", "not a png at all, whatever the name says");
    // A named pipe with an image name: opening it for reading waits for a writer, and the test
    // expects a failure rather than a hang.
    ASSERT_EQ(::mkfifo((sandbox / "pipe.png").c_str(), 0600), 0);
  }

  // One request through the cache, answered on the main loop.
  Thumbnails::Png ask(const fs::path& file, int size, int scale = 1) {
    return askOf(thumbnails, file, size, scale);
  }
  Thumbnails::Png askOf(Thumbnails& cache, const fs::path& file, int size, int scale = 1) {
    bool answered = false;
    Thumbnails::Png result;
    cache.png(file.string(), size, scale, [&](Thumbnails::Png png) {
      answered = true;
      result = std::move(png);
    });
    // The callback must not fire inside png(); even a cached answer is delivered later from the
    // loop.
    EXPECT_FALSE(answered) << "answered before the caller returned";
    // runLoopUntil is expected to return true once the callback has set answered; the result is
    // whatever the callback moved in.
    EXPECT_TRUE(test::runLoopUntil([&] { return answered; }));
    return result;
  }

  // Members initialise in declaration order, so the loop exists before the Thumbnails that takes
  // it.
  test::Sandbox sandbox;
  GlibMainLoop loop;
  Thumbnails thumbnails{loop, builtHelper()};
};

TEST_F(SchemeThumbnails, PngAndJpegComeBackScaledToFitAsPng) {
  struct Case {
    const char* file;
    int size;
    int scale;
    int width;
    int height;
  };
  // The thumbnail fits a box of size × scale pixels and keeps the aspect ratio. wide.png 800×400
  // at 128×2 fits 256 and gives 256×128. tall.jpg 300×900 at 64 gives height 64 and width
  // 300·64/900 = 21.3, cut to 21. small.png 20×10 stays as it is under its 256 box.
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
    // The answer is PNG whatever the source format.
    EXPECT_EQ(size->format, "png");
    EXPECT_EQ(size->width, c.width);
    EXPECT_EQ(size->height, c.height);
  }
}

TEST_F(SchemeThumbnails, WhatIsNoImageFails) {
  // Text, a mislabelled file, a FIFO, a missing path and a directory all yield an empty Png.
  for (const char* file : {"notes.txt", "fake.png", "pipe.png", "missing.png", "."}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(ask(sandbox / file, 128));
  }
}

TEST_F(SchemeThumbnails, ASecondRequestComesFromTheCacheEvenAfterTheFileChanged) {
  auto first = ask(sandbox / "wide.png", 128);
  ASSERT_TRUE(first);
  // One helper run so far, so the first answer was rendered, not cached.
  EXPECT_EQ(thumbnails.renderings(), 1u);
  // Rewriting the file does not invalidate a successful entry: the second answer holds the bytes
  // of the old 800×400 image, not the new 100×100 one.
  writeImage(sandbox / "wide.png", 100, 100, "png");
  auto second = ask(sandbox / "wide.png", 128);
  EXPECT_EQ(thumbnails.renderings(), 1u);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  // Another size is another entry.
  auto other = ask(sandbox / "wide.png", 64);
  // Size is part of the key, so 64 runs the helper again; it reads the rewritten 100×100 file,
  // whose width fits 64 exactly.
  EXPECT_EQ(thumbnails.renderings(), 2u);
  ASSERT_TRUE(other);
  EXPECT_EQ(decode(*other)->width, 64);
}

TEST_F(SchemeThumbnails, ImagesDeclaringHugeSizesAreRefusedWhileTheLargestAllowedIsShown) {
  auto bombs = test::imageBombs();
  // Just past the bound, and at it: complete images of black rows.
  bombs.push_back({"past-the-bound.png", test::blackPng(8000, 5001)});
  for (const auto& bomb : bombs) {
    SCOPED_TRACE(bomb.name);
    sandbox.write(bomb.name, bomb.bytes);
    // Each must come back empty even at the largest box used here, 1024 pixels.
    EXPECT_FALSE(ask(sandbox / bomb.name, 512, 2));
  }
  sandbox.write("at-the-bound.png", test::blackPng(8000, 5000));
  auto png = ask(sandbox / "at-the-bound.png", 128);
  ASSERT_TRUE(png);
  // 8000×5000 fits a 128 box as 128×80, so a width of 128 shows it was decoded and scaled.
  EXPECT_EQ(decode(*png)->width, 128);
}

TEST_F(SchemeThumbnails, AFailureIsKeptUntilTheFileChanges) {
  // The bomb's bytes go under a .tiff name so that a real TIFF can later be written over the same
  // path.
  const auto bomb = test::imageBombs().front();
  sandbox.write("later.tiff", bomb.bytes);
  EXPECT_FALSE(ask(sandbox / "later.tiff", 128));
  // A failed rendering counts too, and the failure is cached under file and size.
  EXPECT_EQ(thumbnails.renderings(), 1u);
  // Every redraw of the page asks again: the file is not decoded again.
  EXPECT_FALSE(ask(sandbox / "later.tiff", 128));
  EXPECT_FALSE(ask(sandbox / "later.tiff", 128));
  EXPECT_EQ(thumbnails.renderings(), 1u);
  // Another size is another entry.
  EXPECT_FALSE(ask(sandbox / "later.tiff", 64));
  EXPECT_EQ(thumbnails.renderings(), 2u);

  // Rewriting the file makes the failed entries stale, unlike a successful one, so this ask runs
  // the helper a third time. 50×50 is under 128 and stays 50 wide.
  writeImage(sandbox / "later.tiff", 50, 50, "tiff");
  auto png = ask(sandbox / "later.tiff", 128);
  EXPECT_EQ(thumbnails.renderings(), 3u);
  ASSERT_TRUE(png);
  EXPECT_EQ(decode(*png)->width, 50);
}

// What a loader's fault could make of the helper: the preview fails, nothing
// else does, and no helper is left behind.
TEST_F(SchemeThumbnails, AHelperThatMisbehavesCostsOnlyItsPreview) {
  struct Case {
    const char* name;
    const char* script;
  };
  // Each script fails in one way: it dies by signal, outlives the 300 ms given to ThumbnailHelper
  // below, floods its output, prints non-PNG, prints a PNG header but exits 1, or closes stdout
  // and keeps running.
  const Case cases[] = {
      {"crashes", "kill -SEGV $$"},
      {"hangs", "exec sleep 60"},
      {"writes without end", "exec cat /dev/zero"},
      {"writes what is no PNG", "printf 'GIF89a not a png'"},
      {"writes a PNG and fails", "printf '\\211PNG\\r\\n\\032\\n and more'; exit 1"},
      {"closes its output and stays", "exec >&-; exec sleep 60"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = std::string(c.name) + ".sh";
    sandbox.write(script, std::string("#!/bin/sh\n") + c.script + "\n");
    ASSERT_EQ(::chmod((sandbox / script).c_str(), 0700), 0);
    // A separate cache with its own helper path, so the fixture's cache is untouched.
    Thumbnails standIn(loop, ThumbnailHelper{sandbox / script, std::chrono::milliseconds(300)});
    EXPECT_FALSE(askOf(standIn, sandbox / "wide.png", 128));
    // Each failed run still counts as one rendering.
    EXPECT_EQ(standIn.renderings(), 1u);
    // With WNOHANG, waitpid on -1 returns -1 with ECHILD only when the process has no children at
    // all. A helper not yet reaped, even one still running, fails this check.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a helper was left unreaped";
    EXPECT_EQ(errno, ECHILD);
  }
  // A helper that is not there.
  Thumbnails missing(loop, ThumbnailHelper{sandbox / "missing-helper"});
  EXPECT_FALSE(askOf(missing, sandbox / "wide.png", 128));
  // A helper that cannot be started counts no rendering, yet the empty answer still arrives
  // through the callback.
  EXPECT_EQ(missing.renderings(), 0u);
}

TEST_F(SchemeThumbnails, TheCacheKeepsToItsBoundDroppingTheLeastRecentlyUsed) {
  // Runs the helper directly, outside any cache, to learn how many bytes one thumbnail takes; 0 if
  // it fails.
  auto sizeOf = [&](int points) {
    UniqueFd file(::open((sandbox / "wide.png").c_str(), O_RDONLY | O_CLOEXEC));
    auto png = runThumbnailHelper(builtHelper(), file.get(), points).png;
    return png ? png->size() : 0;
  };
  // Room for two of these thumbnails, not three.
  const std::size_t one = std::max({sizeOf(100), sizeOf(101), sizeOf(102)});
  // The third argument is the byte budget. If one thumbnail were 1000 bytes, the budget would be
  // 2500: two entries (2000) fit and a third exceeds it.
  Thumbnails small(loop, builtHelper(), one * 2 + one / 2);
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
  // 100 survived the eviction, so there is no new rendering.
  askSmall(100);
  EXPECT_EQ(small.renderings(), 3u);
  // 101 was dropped and must be rendered again, making 4.
  askSmall(101);
  EXPECT_EQ(small.renderings(), 4u);
}

TEST_F(SchemeThumbnails, AnAnswerAfterTheCacheIsGoneStillArrives) {
  bool answered = false;
  {
    // The cache is destroyed right after the request, yet the answer still reaches the callback.
    // The callback touches only answered, which outlives the loop run, and sets it only for a
    // non-empty PNG.
    Thumbnails shortLived(loop, builtHelper());
    shortLived.png((sandbox / "wide.png").string(), 64, 1,
                   [&](Thumbnails::Png png) { answered = png != nullptr; });
  }
  EXPECT_TRUE(test::runLoopUntil([&] { return answered; }));
}

}  // namespace
}  // namespace lokka
