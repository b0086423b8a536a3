#include "platform/main_loop.h"

#include <glib.h>

#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/worker_pool.h"

namespace lokka {

// Posted tasks queue here and one source, made once on the main loop, drains
// them in order. Posting only marks that source ready (thread-safe in GLib),
// so no data of ours crosses threads except under the inbox's mutex.
struct LoopInbox {
  std::mutex mutex;
  std::deque<MainLoop::Task> tasks;
  GSource* source = nullptr;

  static gboolean dispatch(GSource* source, GSourceFunc, gpointer data) {
    auto* inbox = static_cast<LoopInbox*>(data);
    g_source_set_ready_time(source, -1);
    std::deque<MainLoop::Task> batch;
    {
      std::lock_guard lock(inbox->mutex);
      batch.swap(inbox->tasks);
    }
    for (auto& task : batch) {
      task();
    }
    return G_SOURCE_CONTINUE;
  }
};

namespace {

GSourceFuncs inboxFuncs = {nullptr, nullptr, &LoopInbox::dispatch, nullptr, nullptr, nullptr};

// Requests: sixteen threads, four per group (a server's client opens four
// connections; a fifth request would only wait for one of them). A request
// that finds 1024 of its group waiting is refused: its reply says the
// operation was cut off.
// Jobs: eight at once, the others wait their turn (a waiting transfer is
// listed as active, with nothing done yet).
constexpr WorkerPool::Limits kRequestLimits{.threads = 16, .perGroup = 4, .waiting = 1024};
constexpr WorkerPool::Limits kJobLimits{.threads = 8, .perGroup = 8, .waiting = 0};

}  // namespace

GlibMainLoop::GlibMainLoop()
    : inbox_(std::make_unique<LoopInbox>()),
      requests_(std::make_unique<WorkerPool>(kRequestLimits)),
      jobs_(std::make_unique<WorkerPool>(kJobLimits)) {
  inbox_->source = g_source_new(&inboxFuncs, sizeof(GSource));
  g_source_set_callback(inbox_->source, nullptr, inbox_.get(), nullptr);
  g_source_set_ready_time(inbox_->source, -1);
  g_source_attach(inbox_->source, g_main_context_default());
}

GlibMainLoop::~GlibMainLoop() {
  // Join the workers first: they may still post.
  requests_.reset();
  jobs_.reset();
  g_source_destroy(inbox_->source);
  g_source_unref(inbox_->source);
}

void GlibMainLoop::post(Task task) {
  std::lock_guard lock(inbox_->mutex);
  inbox_->tasks.push_back(std::move(task));
  g_source_set_ready_time(inbox_->source, 0);
}

namespace {

struct TimerTask {
  MainLoop::Task task;
  bool repeat;
};

Timer schedule(std::chrono::milliseconds delay, MainLoop::Task task, bool repeat) {
  GSource* source = g_timeout_source_new(static_cast<guint>(delay.count()));
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* timer = static_cast<TimerTask*>(data);
        // A one-shot task may drop its own Timer; keep the closure alive until it returns.
        auto run = timer->task;
        bool again = timer->repeat;
        run();
        return again ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      new TimerTask{std::move(task), repeat}, [](gpointer data) { delete static_cast<TimerTask*>(data); });
  g_source_attach(source, g_main_context_default());
  // The Timer keeps a reference so that destroying an already fired source is safe.
  return Timer([source] {
    g_source_destroy(source);
    g_source_unref(source);
  });
}

}  // namespace

Timer GlibMainLoop::after(std::chrono::milliseconds delay, Task task) {
  return schedule(delay, std::move(task), false);
}

Timer GlibMainLoop::every(std::chrono::milliseconds interval, Task task) {
  return schedule(interval, std::move(task), true);
}

bool GlibMainLoop::settle(std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  bool jobs = jobs_->settle(bound);
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return requests_->settle(std::max(left, std::chrono::milliseconds(0))) && jobs;
}

void GlibMainLoop::spawn(Task task, Lane lane) {
  (lane.kind == Lane::Kind::request ? requests_ : jobs_)->run(std::move(task), lane.group);
}

}  // namespace lokka
