#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace lokka {

// The program that decodes one image for a preview, `lokka-thumbnail`, run
// once per preview: an image file is hostile input, and a loader's fault then
// ends the helper, not the window. It reads the image from its standard input,
// writes the PNG to its standard output, and confines itself first (a memory
// limit, no network).
struct ThumbnailHelper {
  static constexpr const char* kProgram = "lokka-thumbnail";

  std::filesystem::path program;
  // A helper still running then is killed.
  std::chrono::milliseconds deadline{10'000};

  // The helper installed beside the running program, as `lokka-window` is
  // beside `lokka`, in the build tree and in an installed copy alike.
  static ThumbnailHelper besideProgram();
};

struct HelperRun {
  // Only from a helper that ended well and wrote a PNG of bounded size.
  std::optional<std::string> png;
  // Whether a helper was started at all.
  bool started = false;
  // The helper's largest resident size, for the benchmark.
  long peakKilobytes = 0;
};

// Runs the helper on the open file `fd` for a preview fitting `pixels` and
// waits for it, up to the deadline. Blocks: any thread but the main loop.
HelperRun runThumbnailHelper(const ThumbnailHelper& helper, int fd, int pixels);

}  // namespace lokka
