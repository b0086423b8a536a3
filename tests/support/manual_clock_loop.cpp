/*
 * Virtual timers live in a shared map keyed by a rising id; add() hands back a Timer whose cancel
 * erases its own entry, and advance() fires due entries earliest first.
 */
#include "support/manual_clock_loop.h"

namespace lokka::test {

Timer ManualClockLoop::add(std::chrono::milliseconds delay, Task task, bool repeat) {
  int id = next_++;
  (*timers_)[id] = Entry{now_ + delay, delay, repeat, std::make_shared<Task>(std::move(task))};
  // The weak pointer lets a Timer outlive the loop: cancelling after the loop is gone finds no map
  // and does nothing.
  return Timer([timers = std::weak_ptr<std::map<int, Entry>>(timers_), id] {
    if (auto live = timers.lock()) {
      live->erase(id);
    }
  });
}

void ManualClockLoop::advance(std::chrono::milliseconds by) {
  auto until = now_ + by;
  for (;;) {
    auto next = timers_->end();
    for (auto it = timers_->begin(); it != timers_->end(); ++it) {
      // Only a strictly earlier due time replaces the pick, so timers due at the same moment fire
      // in id order.
      if (it->second.due <= until && (next == timers_->end() || it->second.due < next->second.due)) {
        next = it;
      }
    }
    if (next == timers_->end()) {
      break;
    }
    now_ = next->second.due;
    // The task is held by its own shared pointer before the entry is erased, so it survives a
    // cancel from inside itself; every(100ms) with advance(250ms) fires at 100 and 200.
    auto task = next->second.task;
    if (next->second.repeat) {
      next->second.due += next->second.interval;
    } else {
      timers_->erase(next);
    }
    (*task)();
  }
  now_ = until;
}

}  // namespace lokka::test
