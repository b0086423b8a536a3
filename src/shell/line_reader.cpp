#include "shell/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace lokka {

namespace {

// A line buffer that grew for a huge line gives its memory back afterwards.
constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;

}  // namespace

LineReader::LineReader(MainLoop& loop, int fd, OnLine onLine, OnEnd onEnd, Limits limits)
    : loop_(loop), fd_(fd), onLine_(std::move(onLine)), onEnd_(std::move(onEnd)), limits_(limits) {}

LineReader::~LineReader() = default;

// Detached at once: it may sit in read() for good, and nothing ever waits for it.
void LineReader::start() {
  std::thread([this] { run(); }).detach();
}

void LineReader::handOver(std::optional<Json> message, std::size_t bytes) {
  {
    std::unique_lock lock(mutex_);
    // One line however large may always wait alone; more only within the bounds.
    drained_.wait(lock, [&] {
      return waitingLines_ == 0 ||
             (waitingLines_ < limits_.maxWaiting && waitingBytes_ + bytes <= limits_.maxLine);
    });
    ++waitingLines_;
    waitingBytes_ += bytes;
  }
  loop_.post([this, bytes, message = std::move(message)]() mutable {
    {
      std::lock_guard lock(mutex_);
      --waitingLines_;
      waitingBytes_ -= bytes;
    }
    drained_.notify_one();
    onLine_(std::move(message));
  });
}

void LineReader::run() {
  std::string line;
  bool overlong = false;
  char buffer[64 * 1024];
  auto finish = [&] {
    // A blank line is no request at all.
    const bool blank = !overlong && line.find_first_not_of(" \t\r") == std::string::npos;
    if (!blank) {
      std::optional<Json> message = overlong ? std::nullopt : parseJson(line, 256, limits_.maxValues);
      handOver(std::move(message), overlong ? 0 : line.size());
    }
    if (line.capacity() > kKeptCapacity) {
      std::string().swap(line);
    } else {
      line.clear();
    }
    overlong = false;
  };
  for (;;) {
    ssize_t count = ::read(fd_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      break;
    }
    std::string_view chunk(buffer, static_cast<size_t>(count));
    while (!chunk.empty()) {
      size_t newline = chunk.find('\n');
      std::string_view piece = chunk.substr(0, newline);
      if (!overlong) {
        if (line.size() + piece.size() > limits_.maxLine) {
          overlong = true;
          std::string().swap(line);
        } else {
          line.append(piece);
        }
      }
      if (newline == std::string_view::npos) {
        break;
      }
      finish();
      chunk.remove_prefix(newline + 1);
    }
  }
  if (overlong || !line.empty()) {
    finish();
  }
  // Nothing of this thread's outlives the end being posted: whoever gets it
  // may take everything down at once.
  std::string().swap(line);
  loop_.post([this] { onEnd_(); });
}

}  // namespace lokka
