#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace lokka {

// Decides whether a page whose web process died is loaded again. A page that
// kills its process on every load would otherwise reload for ever: past
// `limit` reloads within `window`, the answer is no.
class CrashGuard {
 public:
  using Clock = std::chrono::steady_clock;

  explicit CrashGuard(std::size_t limit = 3, Clock::duration window = std::chrono::seconds(60))
      : limit_(limit), window_(window) {}

  // One death of the web process at `now`; whether to reload.
  bool allowReload(Clock::time_point now) {
    while (!reloads_.empty() && now - reloads_.front() >= window_) {
      reloads_.pop_front();
    }
    if (reloads_.size() >= limit_) {
      return false;
    }
    reloads_.push_back(now);
    return true;
  }

 private:
  std::size_t limit_;
  Clock::duration window_;
  std::deque<Clock::time_point> reloads_;
};

}  // namespace lokka
