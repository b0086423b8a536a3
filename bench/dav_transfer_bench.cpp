// Upload and download of one large file through our client and through the
// curl command line, each in its own child process so that time and peak
// memory (wait4's ru_maxrss) belong to that transfer alone.
//   dav_transfer_bench BASE_URL USER PASSWORD LOCAL_FILE WORK_DIR
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dav/dav.h"

namespace {

// status holds the child's exit code, or 128 plus the signal number if a signal ended it. The
// default of -1 is overwritten on every path through measure.
struct Measure {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
};

// The clock includes fork. _exit ends the child without running exit handlers or flushing stdio
// buffers copied from the parent, and wait4 reports usage for that one child only.
Measure measure(const std::function<int()>& child) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::_exit(child());
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Measure out;
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out.peakKiB = usage.ru_maxrss;
  // For example, a child killed by signal 9 records a status of 137.
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return out;
}

// arguments is taken by value so data() gives the mutable char* that execvp wants. execvp returns
// only on failure, and then the child reports 127.
int runCurl(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (auto& text : arguments) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);
  ::execvp("curl", argv.data());
  return 127;
}

void print(const char* what, const Measure& m, double bytes) {
  // The rate is bytes / 2^20 / seconds; for example, 1 GiB moved in 8 s prints 128.0 MiB/s.
  std::printf("%-22s %8.2f s %9.1f MiB/s  peak RSS %7.1f MiB  %s\n", what, m.seconds,
              bytes / (1 << 20) / m.seconds, static_cast<double>(m.peakKiB) / 1024,
              m.status == 0 ? "ok" : "FAILED");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s BASE_URL USER PASSWORD LOCAL_FILE WORK_DIR\n", argv[0]);
    return 2;
  }
  const std::string base = argv[1];
  const std::string user = argv[2];
  const std::string password = argv[3];
  const std::filesystem::path file = argv[4];
  const std::filesystem::path work = argv[5];
  const double bytes = static_cast<double>(std::filesystem::file_size(file));

  // The four transfers run one after another, and each download fetches what the matching upload
  // wrote. curl's URL is plain concatenation, so BASE_URL needs its trailing slash.
  auto oursUp = measure([&] {
    lokka::DAV dav(base, user, password);
    auto result = dav.upload(file, "ours.bin", 0);
    if (!result) {
      std::fprintf(stderr, "upload: %s\n", result.error().message.c_str());
    }
    return result ? 0 : 1;
  });
  auto curlUp = measure([&] {
    // With --fail, an HTTP error status makes curl exit nonzero, so it shows as FAILED. -T sends
    // the file as the request body.
    return runCurl({"curl", "-sS", "--fail", "--http1.1", "-u", user + ":" + password, "-T", file.string(),
                    base + "curl.bin", "-o", "/dev/null"});
  });
  auto oursDown = measure([&] {
    lokka::DAV dav(base, user, password);
    auto result = dav.download("ours.bin", work / "ours.down");
    if (!result) {
      std::fprintf(stderr, "download: %s\n", result.error().message.c_str());
    }
    return result ? 0 : 1;
  });
  auto curlDown = measure([&] {
    return runCurl({"curl", "-sS", "--fail", "--http1.1", "-u", user + ":" + password, "-o",
                    (work / "curl.down").string(), base + "curl.bin"});
  });

  std::printf("file: %.0f MiB\n", bytes / (1 << 20));
  print("upload, our client", oursUp, bytes);
  print("upload, curl", curlUp, bytes);
  print("download, our client", oursDown, bytes);
  print("download, curl", curlDown, bytes);
  // Only the size of our own download is compared with the source, not its bytes or curl's copy.
  bool same = std::filesystem::file_size(work / "ours.down") == std::filesystem::file_size(file);
  std::printf("downloaded size matches: %s\n", same ? "yes" : "no");
  // The bitwise OR of the statuses is zero only when all four transfers succeeded.
  return (oursUp.status | curlUp.status | oursDown.status | curlDown.status) == 0 && same ? 0 : 1;
}
