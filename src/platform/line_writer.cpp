#include "platform/line_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/worker_pool.h"

namespace lokka {

namespace {

// One thread takes the lines in turn, which keeps their order.
constexpr WorkerPool::Limits kOneWriter{.threads = 1, .perGroup = 1, .waiting = 0};

// The last lines wait at the end for a reader that stopped reading without
// closing, as a blocking write would, though not for ever.
constexpr std::chrono::hours kLastLines{1};

// Pieces up to this size are gathered, so that a short line leaves in one
// write; a larger one is written from where it lies, never copied.
constexpr std::size_t kGathered = std::size_t{64} << 10;

// A pipe of 1 MiB (the kernel's default bound for one) takes a large line in
// a few turns of its reader rather than some two hundred.
constexpr int kPipeSize = 1 << 20;

}  // namespace

LineWriter::LineWriter(int fd) : fd_(fd), writer_(std::make_unique<WorkerPool>(kOneWriter)) {
  struct stat info;
  if (::fstat(fd_, &info) == 0 && S_ISFIFO(info.st_mode)) {
    // Only a smaller buffer would follow from a failure; nothing is lost.
    static_cast<void>(::fcntl(fd_, F_SETPIPE_SZ, kPipeSize));
  }
}

LineWriter::~LineWriter() {
  writer_->settle(kLastLines);
  writer_.reset();
}

void LineWriter::write(Make make) {
  writer_->run([this, make = std::move(make)]() mutable {
    make([this](std::string_view piece) { put(piece); });
    // Whatever the work held goes here too, not on the caller's thread.
    make = nullptr;
    pending_ += '\n';
    flush();
  });
}

void LineWriter::write(std::string line) {
  writer_->run([this, line = std::move(line)] {
    put(line);
    pending_ += '\n';
    flush();
  });
}

void LineWriter::put(std::string_view piece) {
  if (piece.size() < kGathered) {
    pending_.append(piece);
    return;
  }
  flush();
  writeOut(piece);
}

void LineWriter::flush() {
  writeOut(pending_);
  pending_.clear();
  if (pending_.capacity() > kGathered) {
    std::string().swap(pending_);
  }
}

void LineWriter::writeOut(std::string_view bytes) {
  while (!failed_ && !bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      failed_ = true;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace lokka
