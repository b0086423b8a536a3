#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "engine/messages.h"
#include "engine/tasks.h"
#include "platform/inhibitor.h"
#include "platform/main_loop.h"
#include "platform/main_loop_only.h"

namespace lokka {

// The task list the page sees, and every piece of work that must end before
// the process does: tasks (transfers, local copies) with their cancel boxes,
// and backup runs.
// A running task holds the activity that keeps the computer awake. A finished
// task stays on the list for a while so the page can show how it ended.
// Main loop only.
class TaskRegistry {
 public:
  // `changed` is called whenever the list changes.
  TaskRegistry(MainLoop& loop, Inhibitor& inhibitor, std::function<void()> changed);
  TaskRegistry(const TaskRegistry&) = delete;
  TaskRegistry& operator=(const TaskRegistry&) = delete;

  struct NewTask {
    std::string id;
    CancelBox box;
  };
  // A new running task, first on the list; `reason` is told for the activity
  // when this task takes it.
  NewTask add(const std::string& kind, const std::string& title, int64_t total,
              const std::string& reason = messages::kTransferActivity);
  // Ends a task once: "done" without an error, else "cancelled" or "error".
  void finish(const std::string& id, const std::optional<Error>& error);
  void progress(const std::string& id, int64_t done);
  void total(const std::string& id, int64_t total);
  // The task waits `wait` before it tries again; zero: it no longer waits.
  void retrying(const std::string& id, std::chrono::seconds wait);
  // Asks the worker to stop; its request in flight ends at once.
  void cancel(const std::string& id);
  // Takes the record off the list; a running worker goes on to its end.
  void dismiss(const std::string& id);

  // A backup run under its job's id: not on the list, but running, cancelled
  // with the rest and holding the activity (with `reason` when it takes it).
  CancelBox addRun(const std::string& id, const std::string& reason);
  void endRun(const std::string& id);

  // Asks every running task and backup to stop, as at quitting.
  void cancelAll();
  // Whether any of them has yet to end.
  bool running() const {
    loopOnly_.check();
    return !cancels_.empty();
  }
  // Whether the task (or backup) with this id runs.
  bool running(const std::string& id) const {
    loopOnly_.check();
    return cancels_.contains(id);
  }

  const std::vector<TaskInfo>& list() const {
    loopOnly_.check();
    return tasks_;
  }
  Json json() const;

 private:
  MainLoopOnly loopOnly_;
  TaskInfo* find(const std::string& id);
  void endActivityIfIdle();

  MainLoop& loop_;
  Inhibitor& inhibitor_;
  std::function<void()> changed_;
  std::vector<TaskInfo> tasks_;
  std::map<std::string, CancelBox> cancels_;
  std::map<std::string, Timer> removals_;
  std::unique_ptr<Inhibitor::Hold> activity_;
};

}  // namespace lokka
