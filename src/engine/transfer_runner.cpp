/*
 * Runs transfers: TransferRunner puts a task on the registry, gets the server's client and spawns
 * a worker that owns a TransferReports and calls the work with it. Every report the worker makes
 * is posted to the main loop as a closure holding copies of the registry pointer, the task id and
 * a weak pointer from lifetime_. The closure does nothing once that pointer has expired. serverOf_
 * records each running task's server so that cancelServer can reach them.
 */
#include "engine/transfer_runner.h"

#include <algorithm>
#include <limits>
#include <thread>

#include "engine/server_directory.h"

namespace lokka {

int64_t addSizes(int64_t sum, int64_t size) {
  if (size <= 0) {
    return sum;
  }
  // Saturates: with sum at the maximum minus 10 and size 20, the result is the maximum instead of
  // wrapping.
  return sum > std::numeric_limits<int64_t>::max() - size ? std::numeric_limits<int64_t>::max() : sum + size;
}

TransferReports::TransferReports(MainLoop& loop, std::weak_ptr<int> alive, TaskRegistry& tasks,
                                 std::string id, Clock now, double retryScale)
    : loop_(loop),
      alive_(std::move(alive)),
      tasks_(&tasks),
      id_(std::move(id)),
      now_(std::move(now)),
      retryScale_(retryScale) {}

// The step runs after this object may be gone, so it gets everything by copy.
template <class Step>
void TransferReports::post(Step step) {
  loop_.post([alive = alive_, tasks = tasks_, id = id_, step = std::move(step)] {
    if (alive.lock()) {
      step(*tasks, id);
    }
  });
}

void TransferReports::total(int64_t bytes) {
  post([bytes](TaskRegistry& tasks, const std::string& id) { tasks.total(id, bytes); });
}

TransferProgress TransferReports::forFile(int64_t before) {
  return [this, before](int64_t bytes) { progressSoon(addSizes(before, bytes)); };
}

void TransferReports::progressSoon(int64_t done) {
  auto now = now_();
  // last_ starts at the clock's zero point, so the first count passes; if that came at time T, one
  // at T+30 ms is dropped and one at T+60 ms goes through.
  if (now - last_ >= kInterval) {
    last_ = now;
    progress(done);
  }
}

void TransferReports::progress(int64_t done) {
  post([done](TaskRegistry& tasks, const std::string& id) { tasks.progress(id, done); });
}

void TransferReports::end(std::optional<Error> error) {
  post([error = std::move(error)](TaskRegistry& tasks, const std::string& id) { tasks.finish(id, error); });
}

RetryWait TransferReports::retries(const CancelToken* cancel) {
  return [this, cancel](const Error&, std::chrono::seconds wait) {
    post([wait](TaskRegistry& tasks, const std::string& id) { tasks.retrying(id, wait); });
    // The worker has nothing else to do meanwhile; it only looks at the cancel often.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait * retryScale_);
    for (auto now = std::chrono::steady_clock::now(); now < deadline && !cancel->isCancelled();
         now = std::chrono::steady_clock::now()) {
      // Each sleep lasts at most kCancelPoll, so a cancel ends the wait within about that time.
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kCancelPoll, deadline - now));
    }
    // Posted even after a cancel, so the task stops showing a wait; the result is false once
    // cancelled.
    post([](TaskRegistry& tasks, const std::string& id) { tasks.retrying(id, std::chrono::seconds(0)); });
    return !cancel->isCancelled();
  };
}

TransferRunner::TransferRunner(MainLoop& loop, TaskRegistry& tasks, ServerDirectory& servers,
                               double retryScale)
    : loop_(loop), tasks_(tasks), servers_(servers), retryScale_(retryScale) {}

TaskRegistry::NewTask TransferRunner::begin(const std::string& kind, const std::string& title,
                                            int64_t total) {
  loopOnly_.check();
  return tasks_.add(kind, title, total);
}

void TransferRunner::fail(const TaskRegistry::NewTask& task, const Error& error) {
  loopOnly_.check();
  tasks_.finish(task.id, error);
}

void TransferRunner::run(const TaskRegistry::NewTask& task, const std::string& server, Work work) {
  loopOnly_.check();
  auto client = servers_.client(server);
  if (!client) {
    fail(task, client.error());
    return;
  }
  // Entries of tasks that have ended are pruned before the new one goes in.
  std::erase_if(serverOf_, [&](const auto& entry) { return !tasks_.running(entry.first); });
  serverOf_[task.id] = server;
  TransferReports reports(
      loop_, lifetime_.watch(), tasks_, task.id, [] { return std::chrono::steady_clock::now(); },
      retryScale_);
  // The closure owns the reports, the client value and the box; the box keeps the cancel token
  // alive while work holds its raw pointer.
  loop_.spawn([reports = std::move(reports), client = client.value(), box = task.box,
               work = std::move(work)]() mutable { reports.end(work(*client, reports, box.get())); });
}

void TransferRunner::cancelServer(const std::string& server) {
  loopOnly_.check();
  std::erase_if(serverOf_, [&](const auto& entry) {
    if (!tasks_.running(entry.first)) {
      return true;
    }
    if (entry.second == server) {
      tasks_.cancel(entry.first);
    }
    return false;
  });
}

}  // namespace lokka
