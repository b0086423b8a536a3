#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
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

// What a background task is, so that it runs among its own kind. A request
// (a listing, one call to a server) is short; a job (a transfer, a copy, a
// backup run) holds its thread for its whole run. Each kind has its own
// bounded threads, so jobs never starve requests. Tasks of one group (one
// server, the local disk) share a few of their kind's threads, so a group
// that stalls cannot hold them all.
struct Lane {
  enum class Kind { request, job };
  Kind kind = Kind::job;
  std::string group;

  static Lane request(std::string group = {}) { return Lane{Kind::request, std::move(group)}; }
  static Lane job(std::string group = {}) { return Lane{Kind::job, std::move(group)}; }
};

// The one way to reach the main loop, where all engine state lives.
// `post` may be called from any thread; `after`, `every`, `spawn` and
// `background` only from the main loop itself. Tests may substitute their own loop.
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
  // Runs `task` on a background thread of its lane, or waits for one. A task
  // the lane refuses (too many wait already) is dropped unrun before spawn
  // returns; what it held is released on the main loop, so a reply it
  // carried still answers (see Reply).
  virtual void spawn(Task task, Lane lane) = 0;
  // A job of no group: a transfer or a backup run.
  void spawn(Task task) { spawn(std::move(task), Lane::job()); }

  // The wall clock, for what happens at a time of day; tests may set and move it.
  virtual std::chrono::system_clock::time_point now() const { return std::chrono::system_clock::now(); }

  // Runs `work` as a request on a background thread and hands its result to
  // `done` on the main loop. `work` must not touch main-loop state.
  template <class Work, class Done>
  void background(Work work, Done done) {
    background(Lane::request(), std::move(work), std::move(done));
  }
  // The same in a lane of the caller's choice, such as one server's requests.
  template <class Work, class Done>
  void background(Lane lane, Work work, Done done) {
    spawn(
        [this, work = std::move(work), done = std::move(done)]() mutable {
          auto result = std::make_shared<decltype(work())>(work());
          post([done = std::move(done), result]() mutable { done(std::move(*result)); });
        },
        std::move(lane));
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
  using MainLoop::spawn;
  void spawn(Task task, Lane lane) override;

  // Waits up to `bound` for every background task to end; whether they all
  // did. The destructor waits for them without a bound.
  bool settle(std::chrono::milliseconds bound);

 private:
  std::unique_ptr<LoopInbox> inbox_;
  std::unique_ptr<WorkerPool> requests_;
  std::unique_ptr<WorkerPool> jobs_;
};

}  // namespace lokka
