#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lokka {

// Threads for slow work. A task never waits for another task to finish: when
// no thread is idle a new one starts, because transfers and backup runs block
// their thread for as long as they take. Idle threads are kept for later tasks.
class WorkerPool {
 public:
  WorkerPool() = default;
  // Waits for the running tasks to end; tasks not yet started are dropped.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void run(std::function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace lokka
