#pragma once

#include <chrono>
#include <thread>

namespace lokka::test {

// Polls `done` until it holds or `timeout` passes; returns whether it held.
// For state that other threads change: a test that needs the main loop to
// turn meanwhile uses runLoopUntil (support/loop.h) instead.
template <class Predicate>
[[nodiscard]] bool waitFor(Predicate&& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return done();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace lokka::test
