#include "shell/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace lokka {

LineReader::LineReader(MainLoop& loop, int fd, OnLine onLine, OnEnd onEnd, size_t maxLine)
    : loop_(loop), fd_(fd), onLine_(std::move(onLine)), onEnd_(std::move(onEnd)), maxLine_(maxLine) {}

LineReader::~LineReader() = default;

// Detached at once: it may sit in read() for good, and nothing ever waits for it.
void LineReader::start() { std::thread([this] { run(); }).detach(); }

void LineReader::run() {
  std::string line;
  bool overlong = false;
  char buffer[64 * 1024];
  auto finish = [&] {
    std::optional<Json> message = overlong ? std::nullopt : parseJson(line);
    // A blank line is no request at all.
    bool blank = !overlong && line.find_first_not_of(" \t\r") == std::string::npos;
    if (!blank) {
      loop_.post([this, message = std::move(message)]() mutable { onLine_(std::move(message)); });
    }
    line.clear();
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
        if (line.size() + piece.size() > maxLine_) {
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
  loop_.post([this] { onEnd_(); });
}

}  // namespace lokka
