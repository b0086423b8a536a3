#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace lokka {

// Bounded threads for slow work. At most `threads` run at once, and of those
// at most `perGroup` for one named group (tasks of the empty group are not
// counted per group), so that a group that stalls, such as a server that
// stopped answering, cannot hold every thread. Further tasks wait in order of
// arrival, each taking no thread while it waits; a task whose group is full
// is passed over for later ones of other groups. When `waiting` tasks of one
// group (the empty one included) wait, further ones of that group are
// refused, so a stalled group neither grows without end nor crowds out the
// others. A thread idle for `idle` ends. `run` may be called from any thread.
class WorkerPool {
 public:
  struct Limits {
    std::size_t threads = 8;
    std::size_t perGroup = 4;
    // When this many tasks of one group wait, further ones are refused; 0 for no bound.
    std::size_t waiting = 0;
    std::chrono::milliseconds idle = std::chrono::seconds(30);
  };

  explicit WorkerPool(Limits limits);
  // Waits for the running tasks to end; tasks not yet started are dropped
  // unrun on the calling thread.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `task`. When its group's queue is full it is refused: false, and
  // the task is dropped unrun on the calling thread before run returns.
  bool run(std::function<void()> task, const std::string& group = {});

  // Threads alive now, busy or idle.
  std::size_t threads() const;
  // Waits until no task runs or waits, or `bound` has passed; whether it is so.
  bool settle(std::chrono::milliseconds bound);

 private:
  struct Waiting {
    std::function<void()> task;
    std::string group;
  };
  using Threads = std::list<std::thread>;

  bool mayStart(const std::string& group) const;
  std::deque<Waiting>::iterator nextRunnable();
  std::size_t runnableCount() const;
  void startThread();
  void work(Threads::iterator self);
  void joinRetired(std::unique_lock<std::mutex>& lock);

  const Limits limits_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable retired_;
  std::deque<Waiting> queue_;
  std::map<std::string, std::size_t> running_;  // per non-empty group
  std::map<std::string, std::size_t> waiting_;  // per group, the empty one too
  Threads threads_;
  Threads finished_;  // threads that ended and are not joined yet
  std::size_t idle_ = 0;
  std::size_t busy_ = 0;  // tasks running now
  std::condition_variable settled_;
  bool stopping_ = false;
};

}  // namespace lokka
