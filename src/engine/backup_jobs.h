#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "common/cancel_token.h"
#include "common/json.h"
#include "engine/backup_notice.h"
#include "engine/config.h"
#include "engine/job_fields.h"
#include "engine/lifetime.h"
#include "engine/server_directory.h"
#include "engine/task_registry.h"
#include "platform/main_loop.h"
#include "platform/main_loop_only.h"
#include "platform/run_lock.h"

namespace lokka {

// The backup jobs, their runs and the daily schedule. A job runs while the
// task registry holds a cancel box under its id; the run itself works on a
// worker with a copy of the job as it was when it started, and its progress
// and outcome come back through the loop in the order it made them. Main
// loop only.
class BackupJobs {
 public:
  // Whether a server may take a run now, or why not (the hub's storage
  // while its identity is not signed in).
  using ServerGate = std::function<Result<void>(const std::string& server)>;

  // `saved` stores and shows the list after it changed; `changed` shows a
  // change that needs no storing (a run's start and progress).
  BackupJobs(MainLoop& loop, TaskRegistry& tasks, ServerDirectory& servers, std::filesystem::path support,
             std::vector<JobConfig> jobs, std::function<void()> saved, std::function<void()> changed,
             ServerGate gate);
  // Runs still going are told to stop, and their transfers in flight end.
  ~BackupJobs();
  BackupJobs(const BackupJobs&) = delete;
  BackupJobs& operator=(const BackupJobs&) = delete;

  const std::vector<JobConfig>& list() const {
    loopOnly_.check();
    return jobs_;
  }

  // Creates or replaces a job from the page's fields; a replaced job keeps
  // its place and the outcome of its last run.
  void save(const JobFields& fields);
  // Stops its run, which then saves no state and stores no outcome, and
  // deletes its state file.
  // By value: the id may be a job's own, which the removal frees.
  void remove(std::string id);
  // Starts a run unless the job is unknown, runs already or has no sources.
  // A run its server's gate refuses ends at once with the reason as its report.
  // `allowMassDeletion`: the user confirmed the mirror deletions a run held back.
  // Refused while another process (a second window, the command line) runs
  // the same job: the lock file of a run is held for as long as the run goes.
  Result<void> run(const std::string& id, bool allowMassDeletion = false);
  // Asks a running run to stop; it ends in its own time.
  void stop(const std::string& id) {
    loopOnly_.check();
    tasks_.cancel(id);
  }
  // Drops the jobs of a removed server without storing the list; their runs
  // are stopped (they would go on with a password that is gone) and store nothing.
  void dropServer(const std::string& server);

  // Starts the daily schedule: a pass every 30 s and one 5 s from now, which catches up.
  void start();
  // One pass: starts every daily job due today that has not run since and
  // whose server's gate is open; a closed gate leaves the job due. Catching
  // up (the first pass after start), a job that has run before but missed a
  // whole day's run (the computer was off) starts too, before today's time,
  // and that run stands for today's.
  void schedule(bool catchUp = false);

  // Quitting: no new run starts, running ones are asked to stop and their
  // transfers in flight end at once.
  void stopAll();

  // The jobs as the page sees them, with their runs.
  Json json() const;

  // Called on the main loop when a run's end is worth telling the desktop.
  std::function<void(const BackupNotice&)> noticed = [](const BackupNotice&) {};
  // A job is gone (removed, or with its server): what else runs for it stops.
  std::function<void(const std::string& id)> onRemoved = [](const std::string&) {};

 private:
  MainLoopOnly loopOnly_;
  void finish(const std::string& id, const BackupReport& report);
  void deleteStateFile(const std::string& id);

  MainLoop& loop_;
  TaskRegistry& tasks_;
  ServerDirectory& servers_;
  std::filesystem::path support_;
  std::vector<JobConfig> jobs_;
  std::function<void()> saved_;
  std::function<void()> changed_;
  ServerGate gate_;
  std::map<std::string, BackupProgress> progress_;
  // Per run: cleared once its job is removed, so the run saves no more state.
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> keepState_;
  // Per run: set at quitting, or when its server goes, so that its request
  // in flight ends at once rather than finish with a password that is gone.
  std::map<std::string, std::shared_ptr<CancelToken>> aborts_;
  // Per run: its lock file, let go when it has ended.
  std::map<std::string, RunLock> locks_;
  // Runs the schedule started, as against the user.
  std::set<std::string> scheduled_;
  // Per job caught up at start: the due moment of today that its run stands for.
  std::map<std::string, double> caughtUp_;
  bool stopped_ = false;
  Timer schedule_;
  Timer firstPass_;
  Lifetime lifetime_;  // last, so it goes first
};

}  // namespace lokka
