#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "dav/remote_client.h"
#include "engine/lifetime.h"
#include "engine/task_registry.h"
#include "platform/main_loop.h"
#include "platform/main_loop_only.h"

namespace lokka {

class ServerDirectory;

// A worker's way back to its task: every report runs on the main loop, and
// none once the runner is gone. Progress within a file is passed on at most
// every kInterval; the count after each whole file always goes through.
class TransferReports {
 public:
  static constexpr std::chrono::milliseconds kInterval{50};
  // How often a retry wait looks at the cancel.
  static constexpr std::chrono::milliseconds kCancelPoll{50};
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  TransferReports(
      MainLoop& loop, std::weak_ptr<int> alive, TaskRegistry& tasks, std::string id,
      Clock now = [] { return std::chrono::steady_clock::now(); }, double retryScale = 1.0);

  void total(int64_t bytes);
  // Progress of the file in flight, with `before` bytes of earlier files done.
  TransferProgress forFile(int64_t before);
  // Passed on unless the last count went less than kInterval ago; one thread at a time.
  void progressSoon(int64_t done);
  // Never throttled: the count after each file must reach the page.
  void progress(int64_t done);
  void end(std::optional<Error> error);
  // The waits of a transfer before it tries again: shown on the task, and
  // ended at once by `cancel`. Each lasts its time times the runner's scale.
  RetryWait retries(const CancelToken* cancel);

 private:
  template <class Step>
  void post(Step step);

  MainLoop& loop_;
  std::weak_ptr<int> alive_;
  TaskRegistry* tasks_;
  std::string id_;
  Clock now_;
  double retryScale_;
  std::chrono::steady_clock::time_point last_{};
};

// What every transfer shares: its task, the server's client, a worker of its
// own with the reports back, and its end. Also refuses new transfers once the
// process is shutting down. Main loop only.
class TransferRunner {
 public:
  // Runs on the worker; gives the failure that ended it, if any.
  using Work = std::function<std::optional<Error>(RemoteClient& client, TransferReports& reports,
                                                  const CancelToken* cancel)>;

  // `retryScale`: how long a retry wait lasts against the time it shows
  // (tests shorten the waits; LOKKA_RETRY_DELAY_SCALE).
  TransferRunner(MainLoop& loop, TaskRegistry& tasks, ServerDirectory& servers, double retryScale = 1.0);
  TransferRunner(const TransferRunner&) = delete;
  TransferRunner& operator=(const TransferRunner&) = delete;

  // A new task on the list.
  TaskRegistry::NewTask begin(const std::string& kind, const std::string& title, int64_t total);
  // Ends a task before it ran.
  void fail(const TaskRegistry::NewTask& task, const Error& error);
  // Runs `work` with the server's client on a worker; an unknown server ends the task.
  void run(const TaskRegistry::NewTask& task, const std::string& server, Work work);

  // Cancels every running transfer of the server: its record or its
  // password has gone, and no request may go on with them.
  void cancelServer(const std::string& server);

  // From now on new transfers are ignored; running ones go on until cancelled.
  void stop() {
    loopOnly_.check();
    stopped_ = true;
  }
  bool stopped() const {
    loopOnly_.check();
    return stopped_;
  }

 private:
  MainLoopOnly loopOnly_;
  MainLoop& loop_;
  TaskRegistry& tasks_;
  ServerDirectory& servers_;
  // The server of each task started here; tasks that ended are dropped as the map is next used.
  std::map<std::string, std::string> serverOf_;
  double retryScale_;
  bool stopped_ = false;
  Lifetime lifetime_;
};

// Adds without overflow; sizes below zero count as nothing.
int64_t addSizes(int64_t sum, int64_t size);

}  // namespace lokka
