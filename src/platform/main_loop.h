#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace lokka {

// Cancels its scheduled work when destroyed or reset; empty when default-made.
class Timer {
 public:
  Timer() = default;
  explicit Timer(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Timer(Timer&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
  Timer& operator=(Timer&& other) noexcept {
    if (this != &other) {
      reset();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { reset(); }

  void reset() {
    if (auto cancel = std::exchange(cancel_, nullptr)) {
      cancel();
    }
  }

 private:
  std::function<void()> cancel_;
};

// The one way to reach the main loop, where all engine state lives.
// `post` may be called from any thread; `after`, `every` and `background` only
// from the main loop itself. Tests may substitute their own loop.
class MainLoop {
 public:
  using Task = std::function<void()>;

  virtual ~MainLoop() = default;

  // Runs `task` on the main loop soon, after the tasks posted before it.
  virtual void post(Task task) = 0;
  // Runs `task` once on the main loop after `delay`, unless the Timer is dropped first.
  [[nodiscard]] virtual Timer after(std::chrono::milliseconds delay, Task task) = 0;
  // Runs `task` on the main loop every `interval` while the Timer lives.
  [[nodiscard]] virtual Timer every(std::chrono::milliseconds interval, Task task) = 0;
  // Runs `task` on a background thread.
  virtual void spawn(Task task) = 0;

  // Runs `work` on a background thread and hands its result to `done` on the
  // main loop. `work` must not touch main-loop state.
  template <class Work, class Done>
  void background(Work work, Done done) {
    spawn([this, work = std::move(work), done = std::move(done)]() mutable {
      auto result = std::make_shared<decltype(work())>(work());
      post([done = std::move(done), result]() mutable { done(std::move(*result)); });
    });
  }
};

class WorkerPool;
struct LoopInbox;

// The process's GLib main context (the one GTK runs) as the main loop.
class GlibMainLoop final : public MainLoop {
 public:
  GlibMainLoop();
  ~GlibMainLoop() override;

  void post(Task task) override;
  Timer after(std::chrono::milliseconds delay, Task task) override;
  Timer every(std::chrono::milliseconds interval, Task task) override;
  void spawn(Task task) override;

 private:
  std::unique_ptr<LoopInbox> inbox_;
  std::unique_ptr<WorkerPool> workers_;
};

}  // namespace lokka
