#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "common/json.h"
#include "platform/main_loop.h"

namespace lokka {

// Reads JSON lines from a file descriptor on its own thread, so neither slow
// input nor a huge line stalls the main loop, and hands each decoded line to
// the main loop in input order. A line that is not one JSON value, or that is
// longer than `maxLine` bytes, arrives as nothing. End of input arrives last.
class LineReader {
 public:
  using OnLine = std::function<void(std::optional<Json>)>;
  using OnEnd = std::function<void()>;

  LineReader(MainLoop& loop, int fd, OnLine onLine, OnEnd onEnd, size_t maxLine = size_t{64} << 20);
  // The reading thread must not outlive the process's main loop; in practice
  // end of input ends the process.
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  void start();

 private:
  void run();

  MainLoop& loop_;
  int fd_;
  OnLine onLine_;
  OnEnd onEnd_;
  size_t maxLine_;
};

}  // namespace lokka
