/*
 * Keeps the task list, newest first, and a cancel box per running task or backup run in cancels_,
 * keyed by id. The inhibitor hold in activity_ is taken when the first box is added and released
 * whenever cancels_ becomes empty, so a record merely left on the list never keeps it. finish
 * drops the box, marks the record, and arms a timer in removals_ that erases the record after
 * kKeepFinished. Each list change calls changed_, and each public method checks that it runs on
 * the main loop.
 */
#include "engine/task_registry.h"

#include <algorithm>
#include <chrono>

#include "engine/messages.h"
#include "platform/random_id.h"

namespace lokka {

namespace {

// How long a finished task stays on the list.
constexpr std::chrono::seconds kKeepFinished{20};

}  // namespace

Json taskJson(const TaskInfo& task) {
  return {{"id", task.id},       {"kind", task.kind},     {"title", task.title}, {"done", task.done},
          {"total", task.total}, {"status", task.status}, {"error", task.error}, {"retryIn", task.retryIn}};
}

TaskRegistry::TaskRegistry(MainLoop& loop, Inhibitor& inhibitor, std::function<void()> changed)
    : loop_(loop), inhibitor_(inhibitor), changed_(std::move(changed)) {}

TaskInfo* TaskRegistry::find(const std::string& id) {
  auto task = std::find_if(tasks_.begin(), tasks_.end(), [&](const TaskInfo& t) { return t.id == id; });
  return task == tasks_.end() ? nullptr : &*task;
}

TaskRegistry::NewTask TaskRegistry::add(const std::string& kind, const std::string& title, int64_t total,
                                        const std::string& reason) {
  loopOnly_.check();
  NewTask task{randomUuid(), std::make_shared<CancelToken>()};
  // Inserted at the front, so the newest task comes first, with done starting at 0.
  tasks_.insert(tasks_.begin(), TaskInfo{task.id, kind, title, 0, total, "active", ""});
  cancels_[task.id] = task.box;
  if (!activity_) {
    // Only the task that takes the hold gives its reason; later tasks share that hold.
    activity_ = inhibitor_.hold(reason);
  }
  changed_();
  return task;
}

void TaskRegistry::finish(const std::string& id, const std::optional<Error>& error) {
  loopOnly_.check();
  auto box = cancels_.find(id);
  // Read before the box is erased, so a worker that was cancelled but ends with an ordinary error
  // is still shown as cancelled.
  bool cancelled = box != cancels_.end() && box->second->isCancelled();
  // A task dismissed while it ran has no record left, but its worker still
  // ends here: its box and the activity must go with it.
  if (box != cancels_.end()) {
    cancels_.erase(box);
  }
  endActivityIfIdle();
  TaskInfo* task = find(id);
  if (!task) {
    return;
  }
  // A finished task no longer shows a retry wait.
  task->retryIn = 0;
  if (error) {
    task->status = error->isCancelled() || cancelled ? "cancelled" : "error";
    task->error = error->message;
  } else {
    task->status = "done";
    // On success the count is set to the total, so the task ends full even if the last progress
    // report was below it.
    task->done = task->total;
  }
  changed_();
  removals_[id] = loop_.after(kKeepFinished, [this, id] {
    // Only a record that is no longer active is erased; a record dismissed meanwhile is simply not
    // found.
    std::erase_if(tasks_, [&](const TaskInfo& t) { return t.id == id && t.status != "active"; });
    changed_();
    removals_.erase(id);  // destroys this very closure's timer: nothing may follow
  });
}

void TaskRegistry::endActivityIfIdle() {
  if (cancels_.empty()) {
    activity_.reset();
  }
}

void TaskRegistry::cancel(const std::string& id) {
  loopOnly_.check();
  if (auto box = cancels_.find(id); box != cancels_.end()) {
    box->second->cancel();
  }
}

void TaskRegistry::dismiss(const std::string& id) {
  loopOnly_.check();
  // The box stays in cancels_, so the worker can still be cancelled and the activity is held until
  // finish runs.
  std::erase_if(tasks_, [&](const TaskInfo& t) { return t.id == id; });
  changed_();
}

void TaskRegistry::progress(const std::string& id, int64_t done) {
  loopOnly_.check();
  if (TaskInfo* task = find(id)) {
    task->done = done;
    changed_();
  }
}

void TaskRegistry::retrying(const std::string& id, std::chrono::seconds wait) {
  loopOnly_.check();
  // A late report for a finished task is ignored, so it cannot show a wait again.
  if (TaskInfo* task = find(id); task && task->status == "active") {
    task->retryIn = wait.count();
    changed_();
  }
}

void TaskRegistry::total(const std::string& id, int64_t total) {
  loopOnly_.check();
  if (TaskInfo* task = find(id)) {
    task->total = total;
    changed_();
  }
}

// No record and no changed_ call, since backup runs are not on the list; a second run under the
// same id replaces the first box.
CancelBox TaskRegistry::addRun(const std::string& id, const std::string& reason) {
  loopOnly_.check();
  CancelBox box = std::make_shared<CancelToken>();
  cancels_[id] = box;
  if (!activity_) {
    activity_ = inhibitor_.hold(reason);
  }
  return box;
}

void TaskRegistry::endRun(const std::string& id) {
  loopOnly_.check();
  cancels_.erase(id);
  endActivityIfIdle();
}

void TaskRegistry::cancelAll() {
  loopOnly_.check();
  for (auto& [id, box] : cancels_) {
    box->cancel();
  }
}

Json TaskRegistry::json() const {
  loopOnly_.check();
  Json list = Json::array();
  for (const auto& task : tasks_) {
    list.push_back(taskJson(task));
  }
  return list;
}

}  // namespace lokka
