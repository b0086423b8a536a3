/*
 * Keeps the list of backup jobs, starts their runs on a worker and records each outcome back into
 * the job. run fills per-run entries keyed by job id (keep flag, abort token, lock, and progress
 * as it arrives). finish is reached through the loop, after the worker ends or at once when a run
 * cannot begin; it clears all of those entries before ending the task. run, schedule and json ask
 * tasks_.running whether a run exists. start arms the timers that call schedule, and stopAll sets
 * stopped_, after which no run starts and finish records nothing.
 */
#include "engine/backup_jobs.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>

#include "dav/remote_path.h"
#include "engine/daily_time.h"
#include "engine/messages.h"
#include "platform/random_id.h"

namespace lokka {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds kSchedulePass{30};
constexpr std::chrono::seconds kFirstPass{5};
// Used when the page gives no time; schedule skips any job whose time parseDailyTime rejects.
constexpr const char* kDefaultTime = "03:00";

Json progressJson(const BackupProgress& progress) {
  return {{"done", progress.filesDone},
          {"total", progress.filesTotal},
          {"uploaded", progress.uploaded},
          {"bytes", progress.bytes},
          {"current", progress.current}};
}

// Milliseconds since the clock's epoch, the unit of lastRun, lastSuccess and caughtUp_, so
// schedule can compare them with due moments.
double milliseconds(std::chrono::system_clock::time_point moment) {
  return std::chrono::duration<double, std::milli>(moment.time_since_epoch()).count();
}

Json jobJson(const JobConfig& job, bool running, const BackupProgress* progress) {
  Json object = {{"id", job.id},
                 {"name", job.name},
                 {"server", job.server},
                 {"remote", job.remote},
                 {"sources", job.sources},
                 {"mirror", job.mirror},
                 {"daily", job.daily},
                 {"time", job.time},
                 {"lastRun", job.lastRun},
                 {"running", running},
                 {"errors", job.lastErrors.value_or(std::vector<std::string>{})}};
  // Only when there is something to say, so a job without them reads as before.
  if (!job.exclude.empty()) {
    object["exclude"] = job.exclude;
  }
  if (job.lastSuccess) {
    object["lastSuccess"] = *job.lastSuccess;
  }
  if (job.lastReport) {
    object["report"] = *job.lastReport;
  }
  if (job.lastFatal) {
    object["fatal"] = *job.lastFatal;
  }
  if (progress) {
    object["progress"] = progressJson(*progress);
  }
  return object;
}

double millisecondsNow(const MainLoop& loop) { return milliseconds(loop.now()); }

}  // namespace

BackupJobs::BackupJobs(MainLoop& loop, TaskRegistry& tasks, ServerDirectory& servers,
                       std::filesystem::path support, std::vector<JobConfig> jobs,
                       std::function<void()> saved, std::function<void()> changed, ServerGate gate)
    : loop_(loop),
      tasks_(tasks),
      servers_(servers),
      support_(std::move(support)),
      jobs_(std::move(jobs)),
      saved_(std::move(saved)),
      changed_(std::move(changed)),
      gate_(std::move(gate)) {}

// stopAll checks for the main loop, so destruction must happen there too.
BackupJobs::~BackupJobs() { stopAll(); }

void BackupJobs::save(const JobFields& fields) {
  loopOnly_.check();
  JobConfig job;
  // A given id that matches no job adds a new job under that id.
  job.id = fields.id ? *fields.id : randomUuid();
  job.name = fields.name.value_or(messages::kBackupName);
  job.server = fields.server;
  job.remote = joinRemote(fields.remote);
  job.sources = fields.sources;
  job.mirror = fields.mirror;
  job.daily = fields.daily;
  job.time = fields.time.value_or(kDefaultTime);
  job.exclude = fields.exclude;
  auto same = std::find_if(jobs_.begin(), jobs_.end(), [&](const JobConfig& j) { return j.id == job.id; });
  // schedule compares lastRun with today's due moment, so carrying the outcome over keeps an edit
  // from making the job due again or dropping its last report.
  if (same != jobs_.end()) {
    job.lastRun = same->lastRun;
    job.lastReport = same->lastReport;
    job.lastErrors = same->lastErrors;
    job.lastFatal = same->lastFatal;
    job.lastSuccess = same->lastSuccess;
    *same = std::move(job);
  } else {
    jobs_.push_back(std::move(job));
  }
  saved_();
}

void BackupJobs::remove(std::string id) {
  loopOnly_.check();
  // Clearing the keep flag tells the worker to save no more state and tells finish the job was
  // removed; a job with no run has no flag.
  if (tasks_.running(id)) {
    tasks_.cancel(id);
    if (auto keep = keepState_.find(id); keep != keepState_.end()) {
      keep->second->store(false);
    }
  }
  std::erase_if(jobs_, [&](const JobConfig& job) { return job.id == id; });
  deleteStateFile(id);
  onRemoved(id);
  saved_();
}

void BackupJobs::dropServer(const std::string& server) {
  loopOnly_.check();
  // Unlike remove, the keep flag stays set and no state file is deleted; finish then finds no job
  // and records nothing.
  std::erase_if(jobs_, [&](const JobConfig& job) {
    if (job.server != server) {
      return false;
    }
    tasks_.cancel(job.id);
    if (auto abort = aborts_.find(job.id); abort != aborts_.end()) {
      abort->second->cancel();
    }
    onRemoved(job.id);
    return true;
  });
}

void BackupJobs::deleteStateFile(const std::string& id) {
  // Runs off the loop and ignores missing files; the temporary sibling is the state file's name
  // with ".tmp" appended, and the completion does nothing.
  loop_.background(
      [file = backupStateFile(support_, id), lock = backupLockFile(support_, id)] {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        std::filesystem::remove(std::filesystem::path(file) += ".tmp", ignored);
        std::filesystem::remove(lock, ignored);
        return 0;
      },
      [](int) {});
}

Result<void> BackupJobs::run(const std::string& id, bool allowMassDeletion) {
  loopOnly_.check();
  auto found = std::find_if(jobs_.begin(), jobs_.end(), [&](const JobConfig& j) { return j.id == id; });
  // These cases start nothing yet report success, so a caller such as schedule tells a started run
  // only by tasks_.running.
  if (stopped_ || found == jobs_.end() || tasks_.running(id) || found->sources.empty()) {
    return Result<void>::success();
  }
  // A copy, because save or remove may change jobs_ while the worker runs.
  const JobConfig job = *found;
  auto attempt = RunLock::take(backupLockFile(support_, id));
  // A busy lock returns before anything is registered, so no finish follows.
  if (attempt.busy) {
    return Error::failure(messages::backupRunsElsewhere(job.name.empty() ? messages::kUnnamedJob : job.name));
  }
  // A lock that cannot be made at all (a read-only support folder) stops no run.
  locks_[id] = std::move(attempt.lock);
  // From here the task is registered, and each path below reaches finish, the only caller of
  // endRun.
  CancelBox box = tasks_.addRun(id, messages::kBackupActivity);
  auto keep = std::make_shared<std::atomic<bool>>(true);
  keepState_[id] = keep;
  auto abort = std::make_shared<CancelToken>();
  aborts_[id] = abort;
  changed_();

  auto endAtOnce = [&](const Error& error) {
    BackupReport report{};
    report.failed = 1;
    report.errors = {error.message};
    report.fatal = error.message;
    // Posted rather than called, so finish comes after run returns and the caller still sees the
    // run registered; the refusal then ends like a run, with failed 1 and the reason as fatal.
    loop_.post(lifetime_.guard([this, id, report] { finish(id, report); }));
  };
  if (auto open = gate_(job.server); !open) {
    endAtOnce(open.error());
    return Result<void>::success();
  }
  auto client = servers_.client(job.server);
  if (!client) {
    endAtOnce(client.error());
    return Result<void>::success();
  }

  BackupHooks hooks;
  hooks.cancelled = [box] { return box->isCancelled(); };
  // Each record goes to the loop behind the ones before it, and the outcome behind them all.
  auto stored = lifetime_.guard([this, id](const BackupProgress& progress) {
    // A record arriving once the task is no longer registered is dropped, so progress_ gains no
    // entry that finish would not clear.
    if (tasks_.running(id)) {
      progress_[id] = progress;
      changed_();
    }
  });
  hooks.progress = [&loop = loop_, stored](const BackupProgress& progress) {
    // Runs on the worker, so each record is handed to the loop rather than stored here.
    loop.post([stored, progress]() mutable { stored(progress); });
  };
  // Read on the worker through the shared atomic, which remove clears on the loop.
  hooks.keepState = [keep] { return keep->load(); };
  hooks.abort = abort;
  auto ended = lifetime_.guard([this, id](const BackupReport& report) { finish(id, report); });
  // Made on the worker: making a run reads its state file.
  loop_.spawn(
      [&loop = loop_, client = client.value(), job, file = backupStateFile(support_, id),
       hooks = std::move(hooks), ended, allowMassDeletion]() mutable {
        Backup backup(std::move(client), job.remote, job.sources, job.mirror, file, std::move(hooks));
        if (allowMassDeletion) {
          backup.allowMassDeletion();
        }
        backup.exclude(Exclusions(job.exclude));
        BackupReport report = backup.run();
        loop.post([ended, report = std::move(report)]() mutable { ended(report); });
      },
      Lane::job());
  return Result<void>::success();
}

void BackupJobs::finish(const std::string& id, const BackupReport& report) {
  auto keep = keepState_.find(id);
  // A cleared flag means remove ran during the run.
  const bool removed = keep != keepState_.end() && !keep->second->load();
  if (keep != keepState_.end()) {
    keepState_.erase(keep);
  }
  aborts_.erase(id);
  locks_.erase(id);
  progress_.erase(id);
  // Only schedule adds to scheduled_, so an id absent from it marks a run the user started.
  const bool byHand = scheduled_.erase(id) == 0;
  tasks_.endRun(id);
  if (removed) {
    // A save may have raced the delete at removal.
    deleteStateFile(id);
    changed_();
    return;
  }
  auto job = std::find_if(jobs_.begin(), jobs_.end(), [&](const JobConfig& j) { return j.id == id; });
  // A run cut off by quitting did not happen as far as the schedule knows: a
  // daily job stopped by a shutdown runs again that day. Its state file stays.
  if (job == jobs_.end() || stopped_) {
    changed_();
    return;
  }
  // Set on every recorded end, failures included, so a failed daily job is not due again until the
  // next day's time; a caught-up run ending before today's time is kept from rerunning by
  // caughtUp_.
  job->lastRun = millisecondsNow(loop_);
  job->lastReport = std::map<std::string, double>{{"uploaded", static_cast<double>(report.uploaded)},
                                                  {"skipped", static_cast<double>(report.skipped)},
                                                  {"failed", static_cast<double>(report.failed)},
                                                  {"bytes", static_cast<double>(report.bytes)},
                                                  {"cancelled", report.cancelled ? 1.0 : 0.0}};
  if (report.held > 0) {
    // The page offers to delete them anyway.
    (*job->lastReport)["held"] = static_cast<double>(report.held);
  }
  job->lastErrors = report.errors;
  job->lastFatal = report.fatal;
  // A run with any problem leaves the previous lastSuccess in place.
  if (!report.fatal && !report.cancelled && report.failed == 0 && report.errors.empty()) {
    job->lastSuccess = job->lastRun;
  }
  saved_();
  if (auto notice = backupNotice(*job, report, byHand)) {
    noticed(*notice);
  }
}

void BackupJobs::start() {
  loopOnly_.check();
  schedule_ = loop_.every(kSchedulePass, lifetime_.guard([this] { schedule(); }));
  firstPass_ = loop_.after(kFirstPass, lifetime_.guard([this] { schedule(true); }));
}

void BackupJobs::schedule(bool catchUp) {
  loopOnly_.check();
  const auto now = loop_.now();
  // A run's start changes no list, so the ids stay where they are meanwhile.
  std::vector<std::string> due;
  std::vector<std::pair<std::string, double>> caughtUp;  // with the due moment today's run covers
  for (const auto& job : jobs_) {
    // A closed gate tests false here, so the job waits for a later pass and gets no report.
    if (!job.daily || tasks_.running(job.id) || !gate_(job.server)) {
      continue;
    }
    auto time = parseDailyTime(job.time);
    if (!time) {
      continue;
    }
    const auto moment = dueOnDayOf(*time, now);
    const double dueMs = milliseconds(moment);
    auto covered = caughtUp_.find(job.id);
    // Example: a 03:00 job last run two days ago, computer on at 01:00: the first pass starts it
    // and stores today's 03:00 in caughtUp_, so at 03:00 this test finds it covered though lastRun
    // is before dueMs. A job whose lastRun is not above 0 is never caught up.
    if (now >= moment && job.lastRun < dueMs && (covered == caughtUp_.end() || covered->second != dueMs)) {
      due.push_back(job.id);
    } else if (catchUp && now < moment && job.lastRun > 0 &&
               job.lastRun < milliseconds(dueOnDayOf(*time, now, -1))) {
      // Yesterday's run never happened: waiting for today's time would leave
      // a day and more uncopied. The run made now stands for today's.
      caughtUp.emplace_back(job.id, dueMs);
    }
  }
  // A job run elsewhere (the command line) stays due and is tried again on the next pass.
  for (const auto& id : due) {
    static_cast<void>(run(id));
    if (tasks_.running(id)) {
      scheduled_.insert(id);
    }
  }
  for (const auto& [id, dueMs] : caughtUp) {
    static_cast<void>(run(id));
    if (tasks_.running(id)) {
      // Written only when the run really started; since only the first pass catches up, a job
      // whose start failed simply waits for today's time.
      caughtUp_[id] = dueMs;
      scheduled_.insert(id);
    }
  }
}

void BackupJobs::stopAll() {
  loopOnly_.check();
  stopped_ = true;
  // Aborts end requests in flight; every running run has a keepState_ entry, so the second loop
  // cancels each task.
  for (const auto& [id, abort] : aborts_) {
    abort->cancel();
  }
  for (const auto& [id, keep] : keepState_) {
    tasks_.cancel(id);
  }
}

Json BackupJobs::json() const {
  loopOnly_.check();
  Json list = Json::array();
  for (const auto& job : jobs_) {
    auto progress = progress_.find(job.id);
    list.push_back(
        jobJson(job, tasks_.running(job.id), progress == progress_.end() ? nullptr : &progress->second));
  }
  return list;
}

}  // namespace lokka
