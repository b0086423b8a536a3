/*
 * Keeps the Engine's task list in tasks_, newest first, with the cancel box of each running task
 * in cancels_ and one inhibitor hold in activity_ while any box remains. Workers report through
 * reportProgress and reportTotal and end through finishTask, which drops the box and arms a timer
 * in removals_ that erases the finished record after kKeepFinished. Each list change calls
 * update(); cancelAll also cancels every box in copies_.
 */
#include "engine/tasks.h"

#include <algorithm>

#include "engine/engine.h"
#include "platform/random_id.h"

namespace lokka {

namespace {

constexpr std::chrono::seconds kKeepFinished{20};

}  // namespace

Json taskJson(const TaskInfo& task) {
  return {{"id", task.id},       {"kind", task.kind},     {"title", task.title}, {"done", task.done},
          {"total", task.total}, {"status", task.status}, {"error", task.error}};
}

TaskInfo* Engine::findTask(const std::string& id) {
  auto task = std::find_if(tasks_.begin(), tasks_.end(), [&](const TaskInfo& t) { return t.id == id; });
  return task == tasks_.end() ? nullptr : &*task;
}

Engine::NewTask Engine::addTask(const std::string& kind, const std::string& title, int64_t total) {
  NewTask task{randomUuid(), std::make_shared<CancelToken>()};
  tasks_.insert(tasks_.begin(), TaskInfo{task.id, kind, title, 0, total, "active", ""});
  cancels_[task.id] = task.box;
  if (!activity_) {
    // The hold is taken by the first running task only, with a fixed reason, and is released in
    // endActivityIfIdle once cancels_ is empty.
    activity_ = inhibitor_.hold("Передача файлов");
  }
  update();
  return task;
}

void Engine::finishTask(const std::string& id, const std::optional<Error>& error) {
  auto box = cancels_.find(id);
  // Taken before the box is erased, so a cancelled worker that ends with another error is still
  // shown as cancelled.
  bool cancelled = box != cancels_.end() && box->second->isCancelled();
  // A task dismissed while it ran has no record left, but its worker still
  // ends here: its box and the activity must go with it.
  if (box != cancels_.end()) {
    cancels_.erase(box);
  }
  endActivityIfIdle();
  TaskInfo* task = findTask(id);
  if (!task) {
    return;
  }
  if (error) {
    task->status = error->isCancelled() || cancelled ? "cancelled" : "error";
    task->error = error->message;
  } else {
    task->status = "done";
    task->done = task->total;
  }
  update();
  removals_[id] = loop_.after(kKeepFinished, [this, id] {
    // Erases only a finished record; by then it may already be gone through dismissTask.
    std::erase_if(tasks_, [&](const TaskInfo& t) { return t.id == id && t.status != "active"; });
    update();
    removals_.erase(id);  // destroys this very closure's timer: nothing may follow
  });
}

void Engine::endActivityIfIdle() {
  if (cancels_.empty()) {
    activity_.reset();
  }
}

void Engine::cancel(const std::string& id) {
  if (auto box = cancels_.find(id); box != cancels_.end()) {
    box->second->cancel();
  }
}

void Engine::cancelAll() {
  for (auto& [id, box] : cancels_) {
    box->cancel();
  }
  for (auto& [id, box] : copies_) {
    box->cancel();
  }
}

void Engine::dismissTask(const std::string& id) {
  // The box is left in cancels_, so the worker can still be cancelled and finishTask clears it
  // later.
  std::erase_if(tasks_, [&](const TaskInfo& t) { return t.id == id; });
  update();
}

void Engine::reportProgress(const std::string& id, int64_t done) {
  if (TaskInfo* task = findTask(id)) {
    task->done = done;
    update();
  }
}

void Engine::reportTotal(const std::string& id, int64_t total) {
  if (TaskInfo* task = findTask(id)) {
    task->total = total;
    update();
  }
}

}  // namespace lokka
