#pragma once

#include <atomic>

namespace lokka {

// Set by the user's side (any thread) while a request runs on a worker thread;
// the request then ends with Error::cancelled(). Thread-safe; never reset.
class CancelToken {
 public:
  void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  [[nodiscard]] bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace lokka
