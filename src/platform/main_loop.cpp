#include "platform/main_loop.h"

#include <glib.h>

#include <deque>
#include <mutex>

#include "platform/worker_pool.h"

namespace lokka {

// Posted tasks queue here and one idle source drains them in order. The queue
// is ours (not one GLib source per task) so that order is guaranteed and the
// hand-over between threads is visible to the thread sanitizer.
struct GlibMainLoop::Inbox {
  std::mutex mutex;
  std::deque<MainLoop::Task> tasks;
  bool scheduled = false;

  static gboolean drain(gpointer data) {
    auto* inbox = static_cast<std::shared_ptr<Inbox>*>(data);
    std::deque<MainLoop::Task> batch;
    {
      std::lock_guard lock((*inbox)->mutex);
      batch.swap((*inbox)->tasks);
      (*inbox)->scheduled = false;
    }
    for (auto& task : batch) {
      task();
    }
    return G_SOURCE_REMOVE;
  }
};

GlibMainLoop::GlibMainLoop()
    : inbox_(std::make_shared<Inbox>()), workers_(std::make_unique<WorkerPool>()) {}

GlibMainLoop::~GlibMainLoop() {
  // Join the workers first: they may still post.
  workers_.reset();
}

void GlibMainLoop::post(Task task) {
  std::lock_guard lock(inbox_->mutex);
  inbox_->tasks.push_back(std::move(task));
  if (inbox_->scheduled) {
    return;
  }
  inbox_->scheduled = true;
  // The source holds the inbox alive, so a loop destroyed with work queued is safe.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &Inbox::drain, new std::shared_ptr<Inbox>(inbox_),
                        [](gpointer data) { delete static_cast<std::shared_ptr<Inbox>*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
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

void GlibMainLoop::spawn(Task task) { workers_->run(std::move(task)); }

}  // namespace lokka
