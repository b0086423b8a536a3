// Previews of decompression bombs (small files that declare huge images):
// each through the decoding helper, as the window makes them, beside the
// helper on a 16×16 PNG. Prints per kind the median time of a preview and the
// helper's peak memory, then the figures, and how much this process (the
// window's part) grew meanwhile. The kernel counts in a child's peak what its
// parent had resident when the child started (it shares the parent's memory
// until it runs the helper), so the helper's figures are upper bounds.
//   thumbnail_bench HELPER
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "scheme/thumbnail_helper.h"
#include "support/image_bombs.h"

namespace {

using namespace lokka;

struct Measured {
  double milliseconds = 0;
  double peakMegabytes = 0;
  bool shown = false;
};

long ownPeakKilobytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The median of `runs` previews of 512 points at scale 2.
Measured measure(const ThumbnailHelper& helper, const std::filesystem::path& file, int runs) {
  std::vector<double> times;
  Measured result;
  for (int run = 0; run < runs; ++run) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    const auto start = std::chrono::steady_clock::now();
    HelperRun done = runThumbnailHelper(helper, fd.get(), 1024);
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    result.peakMegabytes = std::max(result.peakMegabytes, done.peakKilobytes / 1024.0);
    result.shown = done.png.has_value();
  }
  std::sort(times.begin(), times.end());
  result.milliseconds = times[times.size() / 2];
  return result;
}

void write(const std::filesystem::path& file, const std::string& bytes) {
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
    std::perror(file.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: thumbnail_bench HELPER\n");
    return 2;
  }
  const ThumbnailHelper helper{argv[1]};
  char pattern[] = "/tmp/lokka-thumbnail-bench-XXXXXX";
  if (!::mkdtemp(pattern)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path folder(pattern);
  constexpr int kRuns = 7;

  write(folder / "small.png", test::blackPng(16, 16));
  const Measured reference = measure(helper, folder / "small.png", kRuns);
  std::printf("%-34s %8.1f ms %8.1f MB peak (shown: %s)\n", "a 16×16 PNG:", reference.milliseconds,
              reference.peakMegabytes, reference.shown ? "yes" : "no");

  const long before = ownPeakKilobytes();
  auto bombs = test::imageBombs();
  // As large as a TIFF found in the wild: its pixels would take 2 GB.
  bombs.push_back({"bomb-2gb.tiff", test::imageBombs(23'170, 23'170).front().bytes});
  bombs.push_back({"bomb-past-the-bound.png", test::blackPng(8000, 5001)});
  std::vector<std::pair<std::string, Measured>> figures;
  for (const auto& bomb : bombs) {
    write(folder / bomb.name, bomb.bytes);
    const Measured measured = measure(helper, folder / bomb.name, kRuns);
    std::printf("%-34s %8.1f ms %8.1f MB peak (shown: %s; %zu bytes)\n", (bomb.name + ":").c_str(),
                measured.milliseconds, measured.peakMegabytes, measured.shown ? "yes" : "no",
                bomb.bytes.size());
    figures.emplace_back(bomb.name, measured);
  }
  write(folder / "at-the-bound.png", test::blackPng(8000, 5000));
  const Measured largest = measure(helper, folder / "at-the-bound.png", 3);
  std::printf("%-34s %8.1f ms %8.1f MB peak (shown: %s)\n",
              "the largest allowed, 40 Mpx PNG:", largest.milliseconds, largest.peakMegabytes,
              largest.shown ? "yes" : "no");
  std::printf("this process's peak grew by %.1f MB over the previews\n",
              (ownPeakKilobytes() - before) / 1024.0);

  for (const auto& [name, measured] : figures) {
    std::printf("figure: preview of %s|%.1f ms|a 16×16 PNG|%.1f ms|%.2f|< 500 ms\n", name.c_str(),
                measured.milliseconds, reference.milliseconds,
                measured.milliseconds / reference.milliseconds);
    std::printf("figure: helper memory for %s|%.1f MB|a 16×16 PNG|%.1f MB|%.2f|< 64 MB more\n", name.c_str(),
                measured.peakMegabytes, reference.peakMegabytes,
                measured.peakMegabytes / reference.peakMegabytes);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
