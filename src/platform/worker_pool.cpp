#include "platform/worker_pool.h"

#include <algorithm>

namespace lokka {

WorkerPool::WorkerPool(Limits limits) : limits_(limits) {}

WorkerPool::~WorkerPool() {
  std::deque<Waiting> dropped;
  std::unique_lock lock(mutex_);
  stopping_ = true;
  dropped.swap(queue_);
  wake_.notify_all();
  while (!threads_.empty() || !finished_.empty()) {
    retired_.wait(lock, [this] { return !finished_.empty(); });
    joinRetired(lock);
  }
  lock.unlock();
  // `dropped` goes last, on this thread and outside the lock.
}

bool WorkerPool::run(std::function<void()> task, const std::string& group) {
  std::unique_lock lock(mutex_);
  joinRetired(lock);
  if (stopping_ || (limits_.waiting != 0 && waiting_[group] >= limits_.waiting)) {
    lock.unlock();
    task = nullptr;
    return false;
  }
  ++waiting_[group];
  queue_.push_back({std::move(task), group});
  // An idle thread may have been woken for an earlier task and not yet taken
  // it: only runnable tasks beyond the idle threads need a new one.
  if (runnableCount() > idle_ && threads_.size() < limits_.threads) {
    startThread();
  }
  wake_.notify_one();
  return true;
}

std::size_t WorkerPool::threads() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

bool WorkerPool::settle(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  return settled_.wait_for(lock, bound, [this] { return busy_ == 0 && queue_.empty(); });
}

bool WorkerPool::mayStart(const std::string& group) const {
  if (group.empty()) {
    return true;
  }
  auto it = running_.find(group);
  return it == running_.end() || it->second < limits_.perGroup;
}

std::deque<WorkerPool::Waiting>::iterator WorkerPool::nextRunnable() {
  return std::find_if(queue_.begin(), queue_.end(), [this](const Waiting& w) { return mayStart(w.group); });
}

std::size_t WorkerPool::runnableCount() const {
  std::size_t count = 0;
  std::map<std::string, std::size_t> taken;
  for (const auto& waiting : queue_) {
    if (waiting.group.empty()) {
      ++count;
      continue;
    }
    auto running = running_.find(waiting.group);
    std::size_t busy = (running == running_.end() ? 0 : running->second) + taken[waiting.group];
    if (busy < limits_.perGroup) {
      ++taken[waiting.group];
      ++count;
    }
  }
  return count;
}

void WorkerPool::startThread() {
  threads_.emplace_back();
  auto self = std::prev(threads_.end());
  // The new thread takes the lock first thing, so it sees `self` filled in.
  *self = std::thread([this, self] { work(self); });
}

void WorkerPool::work(Threads::iterator self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) {
      break;
    }
    auto next = nextRunnable();
    if (next == queue_.end()) {
      ++idle_;
      const bool woken =
          wake_.wait_for(lock, limits_.idle, [this] { return stopping_ || nextRunnable() != queue_.end(); });
      --idle_;
      if (!woken) {
        break;
      }
      continue;
    }
    Waiting taken = std::move(*next);
    queue_.erase(next);
    if (--waiting_[taken.group] == 0) {
      waiting_.erase(taken.group);
    }
    if (!taken.group.empty()) {
      ++running_[taken.group];
    }
    ++busy_;
    lock.unlock();
    taken.task();
    // Destroy what the task captured before taking the lock again.
    taken.task = nullptr;
    lock.lock();
    if (!taken.group.empty() && --running_[taken.group] == 0) {
      running_.erase(taken.group);
    }
    if (--busy_ == 0 && queue_.empty()) {
      settled_.notify_all();
    }
    // A slot of the group is free again: a task passed over for it may run now,
    // on this thread (next round) or, if more became runnable, on an idle one.
    wake_.notify_one();
  }
  // A thread cannot join itself: it hands itself over, and whoever takes the
  // lock next joins it.
  finished_.splice(finished_.end(), threads_, self);
  retired_.notify_all();
}

void WorkerPool::joinRetired(std::unique_lock<std::mutex>& lock) {
  if (finished_.empty()) {
    return;
  }
  Threads done;
  done.swap(finished_);
  lock.unlock();
  for (auto& thread : done) {
    thread.join();
  }
  lock.lock();
}

}  // namespace lokka
