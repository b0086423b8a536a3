#pragma once

#include <map>
#include <memory>

#include "platform/main_loop.h"

namespace lokka::test {

// A main loop whose timers follow a virtual clock that only advance() moves,
// so that minutes of waiting cost nothing. Its wall clock starts at the real
// time, may be set, and moves with advance(). Posted and background work is
// real: it runs on the process's GLib main context and worker threads.
class ManualClockLoop final : public MainLoop {
 public:
  void post(Task task) override { real_.post(std::move(task)); }
  using MainLoop::spawn;
  void spawn(Task task, Lane lane) override { real_.spawn(std::move(task), std::move(lane)); }
  Timer after(std::chrono::milliseconds delay, Task task) override {
    return add(delay, std::move(task), false);
  }
  Timer every(std::chrono::milliseconds interval, Task task) override {
    return add(interval, std::move(task), true);
  }

  // Moves the clock forward, running every timer that falls due on the way in order.
  void advance(std::chrono::milliseconds by);
  // Makes the wall clock read `wall` now; advance() moves it on from there.
  void setWallClock(std::chrono::system_clock::time_point wall) { wallAtZero_ = wall - now_; }
  std::chrono::system_clock::time_point now() const override { return wallAtZero_ + now_; }
  // Timers waiting to fire.
  size_t pending() const { return timers_->size(); }

 private:
  struct Entry {
    std::chrono::milliseconds due;
    std::chrono::milliseconds interval;
    bool repeat;
    std::shared_ptr<Task> task;
  };
  Timer add(std::chrono::milliseconds delay, Task task, bool repeat);

  GlibMainLoop real_;
  std::chrono::milliseconds now_{0};
  std::chrono::system_clock::time_point wallAtZero_ = std::chrono::system_clock::now();
  int next_ = 0;
  std::shared_ptr<std::map<int, Entry>> timers_ = std::make_shared<std::map<int, Entry>>();
};

}  // namespace lokka::test
