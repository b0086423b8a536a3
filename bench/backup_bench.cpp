// Backup runs measured from outside the engine.
//   backup_bench tree DIR FILES FOLDERS MIN_BYTES MAX_BYTES
//     makes FILES files of random sizes spread over FOLDERS folders below DIR
//   backup_bench run BASE_URL USER PASSWORD REMOTE STATE_FILE SOURCE...
//     one run; prints its time, counters, requests sent and this process's peak RSS
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "backup/backup.h"
#include "dav/dav.h"

namespace {

using namespace lokka;

// Passes every request on to DAV and counts it.
class CountingClient final : public RemoteClient {
 public:
  // Every override below adds to requests_ before it delegates, so a call counts even when DAV
  // then fails. The counter is atomic, so counts stay exact if calls come from more than one
  // thread.
  explicit CountingClient(std::unique_ptr<DAV> dav) : dav_(std::move(dav)) {}

  // The total counts client calls as this wrapper sees them. upload and uploadOpened add two each,
  // and mkdirs adds one however many levels it makes.
  int64_t requests() const { return requests_.load(); }

  Result<Listing> list(std::string_view path, const CancelToken* cancel) override {
    ++requests_;
    return dav_->list(path, cancel);
  }
  Result<std::optional<RemoteEntry>> stat(std::string_view path, const CancelToken* cancel) override {
    ++requests_;
    return dav_->stat(path, cancel);
  }
  // Each call counts once. Nothing DAV does inside the call, including anything the retry argument
  // drives, is added here.
  Result<std::filesystem::path> download(std::string_view path, const std::filesystem::path& destination,
                                         TransferProgress progress, const CancelToken* cancel,
                                         const RetryWait& retry) override {
    ++requests_;
    return dav_->download(path, destination, std::move(progress), cancel, retry);
  }
  Result<void> mkdir(std::string_view path, const CancelToken* cancel) override {
    ++requests_;
    return dav_->mkdir(path, cancel);
  }
  Result<void> mkdirs(std::string_view path, const CancelToken* cancel) override {
    ++requests_;  // one call; one MKCOL per level on the wire
    return dav_->mkdirs(path, cancel);
  }
  Result<void> remove(std::string_view path, const CancelToken* cancel) override {
    ++requests_;
    return dav_->remove(path, cancel);
  }
  Result<void> move(std::string_view from, std::string_view to, const CancelToken* cancel) override {
    ++requests_;
    return dav_->move(from, to, cancel);
  }
  Result<void> copy(std::string_view from, std::string_view to, const CancelToken* cancel) override {
    ++requests_;
    return dav_->copy(from, to, cancel);
  }
  Result<void> upload(const std::filesystem::path& local, std::string_view path, int64_t mtime,
                      TransferProgress progress, const CancelToken* cancel, WhenTaken taken,
                      const RetryWait& retry) override {
    requests_ += 2;  // PUT, then MOVE
    return dav_->upload(local, path, mtime, std::move(progress), cancel, taken, retry);
  }
  // This takes an already opened descriptor instead of a path, and is counted the same as upload.
  Result<void> uploadOpened(int file, std::string_view path, int64_t mtime, TransferProgress progress,
                            const CancelToken* cancel, WhenTaken taken, const RetryWait& retry) override {
    requests_ += 2;
    return dav_->uploadOpened(file, path, mtime, std::move(progress), cancel, taken, retry);
  }
  Result<std::optional<int64_t>> check(const CancelToken* cancel) override {
    ++requests_;
    return dav_->check(cancel);
  }

 private:
  std::unique_ptr<DAV> dav_;
  std::atomic<int64_t> requests_{0};
};

// The fixed seed 42 makes the same arguments give the same folders, sizes and bytes on every run.
// Files are dealt round-robin: with FOLDERS=150, file 149 lands in d1/f149 and file 150 in d0/f0.
int makeTree(const std::filesystem::path& root, long files, long folders, long minBytes, long maxBytes) {
  std::mt19937_64 random(42);
  std::uniform_int_distribution<long> size(minBytes, maxBytes);
  // This is one buffer of maxBytes random lowercase letters. Each file is a prefix of it, and a
  // drawn size never exceeds the buffer.
  std::string bytes(static_cast<size_t>(maxBytes), 'x');
  for (auto& c : bytes) {
    c = static_cast<char>('a' + random() % 26);
  }
  for (long i = 0; i < files; ++i) {
    const long folder = i % folders;
    auto dir = root / ("d" + std::to_string(folder / 100)) / ("f" + std::to_string(folder));
    // Folder i first appears at file i, so each folder is created once, just before its first
    // file.
    if (i < folders) {
      std::filesystem::create_directories(dir);
    }
    std::ofstream out(dir / ("file" + std::to_string(i) + ".bin"), std::ios::binary);
    out.write(bytes.data(), size(random));
    // The first failed write stops the tree with exit status 1.
    if (!out) {
      return 1;
    }
  }
  return 0;
}

// main has checked argc >= 8, so argv[2..6] exist and at least one SOURCE follows. BASE_URL, USER
// and PASSWORD go to DAV; REMOTE and STATE_FILE go to Backup.
int runOnce(int argc, char** argv) {
  auto client = std::make_shared<CountingClient>(std::make_unique<DAV>(argv[2], argv[3], argv[4]));
  std::vector<std::string> sources(argv + 7, argv + argc);
  // The clock starts before Backup is built, so whatever its constructor does is included in the
  // time.
  const auto start = std::chrono::steady_clock::now();
  Backup backup(client, argv[5], sources, false, argv[6], {});
  const BackupReport report = backup.run();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // ru_maxrss is in KiB here, hence the division by 1024 for MiB. It is the peak over this whole
  // process, setup included.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("%.2f s  uploaded %lld  skipped %lld  failed %lld  requests %lld  peak RSS %.1f MiB\n", seconds,
              static_cast<long long>(report.uploaded), static_cast<long long>(report.skipped),
              static_cast<long long>(report.failed), static_cast<long long>(client->requests()),
              static_cast<double>(usage.ru_maxrss) / 1024);
  for (const auto& line : report.errors) {
    std::printf("  %s\n", line.c_str());
  }
  // The exit status is 1 if any file failed, even though the run itself finished.
  return report.failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // tree needs exactly five values after the mode. atol turns non-numeric text into 0.
  if (mode == "tree" && argc == 7) {
    return makeTree(argv[2], std::atol(argv[3]), std::atol(argv[4]), std::atol(argv[5]), std::atol(argv[6]));
  }
  if (mode == "run" && argc >= 8) {
    return runOnce(argc, argv);
  }
  // Any other mode or argument count prints the usage and exits with status 2.
  std::fprintf(stderr,
               "usage: backup_bench tree DIR FILES FOLDERS MIN_BYTES MAX_BYTES\n"
               "       backup_bench run BASE_URL USER PASSWORD REMOTE STATE_FILE SOURCE...\n");
  return 2;
}
