#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>

#include "common/json.h"
#include "platform/main_loop.h"

namespace lokka {

struct LineLimits {
  std::size_t maxLine = std::size_t{64} << 20;
  std::size_t maxValues = std::size_t{1} << 20;
  std::size_t maxWaiting = 64;
};

// Reads JSON lines from a file descriptor on its own thread, so neither slow
// input nor a huge line stalls the main loop, and hands each decoded line to
// the main loop in input order. A line that is not one JSON value, that is
// longer than `maxLine` bytes or that holds more than `maxValues` values
// arrives as nothing. End of input arrives last.
//
// Lines handed over but not yet taken by the main loop are bounded: while
// `maxWaiting` of them wait, or their text adds up to more than `maxLine`
// bytes, the reader stops reading, and the writer on the other end of the
// descriptor waits, until the main loop catches up. So a peer that writes
// faster than the loop answers costs no more than that in memory.
class LineReader {
 public:
  using OnLine = std::function<void(std::optional<Json>)>;
  using OnEnd = std::function<void()>;

  using Limits = LineLimits;

  LineReader(MainLoop& loop, int fd, OnLine onLine, OnEnd onEnd, Limits limits = {});
  // The reading thread must not outlive the process's main loop; in practice
  // end of input ends the process.
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  void start();

 private:
  void run();
  void handOver(std::optional<Json> message, std::size_t bytes);

  MainLoop& loop_;
  int fd_;
  OnLine onLine_;
  OnEnd onEnd_;
  Limits limits_;

  std::mutex mutex_;
  std::condition_variable drained_;
  std::size_t waitingLines_ = 0;
  std::size_t waitingBytes_ = 0;
};

}  // namespace lokka
