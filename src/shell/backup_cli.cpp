/*
 * Runs backup jobs from the command line: "list" prints one tab-separated line per job, and "run"
 * starts one job by id or name, reports progress on stderr and prints a JSON report on stdout.
 * runBackupCommand builds the engine with the same services as the window, calls list or run, then
 * stops the engine and iterates the GLib default context until it has ended. run drives that
 * context itself until the job's task ends, with SIGINT and SIGTERM mapped to stopping the job.
 * Outcome, report and exit status are all derived from the job's last report and its fields.
 */
#include "shell/backup_cli.h"

#include <glib-unix.h>
#include <glib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/environment.h"
#include "engine/remote_clients.h"
#include "platform/autostart.h"
#include "platform/inhibitor.h"
#include "platform/main_loop.h"
#include "platform/secret_store.h"

namespace lokka {

namespace {

// These three exit statuses are the ones kUsage describes to the user.
constexpr int kDone = 0;
constexpr int kWithErrors = 1;
constexpr int kFailed = 2;

// Progress lines come at most this often: a log of a cron run stays readable.
constexpr std::chrono::seconds kProgressEvery{1};
// How long background work still running after the end gets before the process leaves without it.
constexpr std::chrono::seconds kSettle{1};

constexpr const char* kUsage =
    "Использование:\n"
    "  lokka backup list             задания: id, название, последний запуск, итог\n"
    "  lokka backup run ИМЯ-ИЛИ-ID   запустить задание; ход — в stderr, отчёт в JSON — в stdout\n"
    "Код выхода: 0 — успешно, 1 — завершено с ошибками, 2 — не удалось запустить или завершить\n";

// Flushed on each line, so progress appears at once when stderr is a pipe or a log.
void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// A name as one field of a line: what would break the line or the columns reads as a space.
std::string field(std::string_view text) {
  // Only bytes below 0x20 and DEL change: a tab in a name would add a column, while bytes of 0x80
  // and above pass, so UTF-8 names survive.
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      c = ' ';
    }
  }
  return out;
}

// lastRun is in milliseconds since the epoch; zero or less means never run and shows as a dash,
// and fractions of a second are dropped.
std::string localTime(double milliseconds) {
  if (milliseconds <= 0) {
    return "—";
  }
  const auto seconds = static_cast<std::time_t>(milliseconds / 1000);
  std::tm local{};
  char text[32] = {};
  if (localtime_r(&seconds, &local) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0) {
    return "—";
  }
  return text;
}

// A missing report or key reads as 0, so the outcome and the JSON report agree.
double reported(const JobConfig& job, const char* key) {
  if (!job.lastReport) {
    return 0;
  }
  auto found = job.lastReport->find(key);
  return found == job.lastReport->end() ? 0 : found->second;
}

enum class Outcome { never, ok, errors, cancelled, fatal };

// Order decides: a fatal end wins over cancelled, and cancelled over failed items or errors; never
// applies only when there is no report at all.
Outcome outcomeOf(const JobConfig& job) {
  if (!job.lastReport) {
    return Outcome::never;
  }
  if (job.lastFatal) {
    return Outcome::fatal;
  }
  if (reported(job, "cancelled") != 0) {
    return Outcome::cancelled;
  }
  if (reported(job, "failed") > 0 || (job.lastErrors && !job.lastErrors->empty())) {
    return Outcome::errors;
  }
  return Outcome::ok;
}

// The page's words for the same outcomes.
const char* outcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::never:
      return "Ещё не запускалось";
    case Outcome::ok:
      return "Завершено успешно";
    case Outcome::errors:
      return "Завершено с ошибками";
    case Outcome::cancelled:
      return "Остановлено";
    case Outcome::fatal:
      return "Не удалось завершить";
  }
  return "";
}

// Stable keys for the JSON report, apart from the displayed words.
const char* outcomeKey(Outcome outcome) {
  switch (outcome) {
    case Outcome::never:
      return "never";
    case Outcome::ok:
      return "ok";
    case Outcome::errors:
      return "errors";
    case Outcome::cancelled:
      return "cancelled";
    case Outcome::fatal:
      return "fatal";
  }
  return "";
}

// Returns kDone even when there are no jobs.
int list(const Engine& engine) {
  for (const auto& job : engine.jobs()) {
    const std::string line = field(job.id) + "\t" + field(job.name) + "\t" + localTime(job.lastRun) + "\t" +
                             outcomeText(outcomeOf(job)) + "\n";
    std::fputs(line.c_str(), stdout);
  }
  std::fflush(stdout);
  return kDone;
}

// The job of that id, else the one job of that name.
const JobConfig* find(const Engine& engine, std::string_view wanted, std::string* problem) {
  // An id match returns at once, even after a job of that name: with job A named "x" before job B
  // of id "x", B wins. Two or more by name give null with a problem; none gives null with a
  // problem.
  const JobConfig* named = nullptr;
  int sameName = 0;
  for (const auto& job : engine.jobs()) {
    if (job.id == wanted) {
      return &job;
    }
    if (job.name == wanted) {
      named = &job;
      ++sameName;
    }
  }
  if (sameName > 1) {
    *problem = "Заданий с названием «" + field(wanted) + "» несколько: укажите id (lokka backup list)";
    return nullptr;
  }
  if (!named) {
    *problem = "Задание «" + field(wanted) + "» не найдено (lokka backup list)";
  }
  return named;
}

// Counts missing from the report are 0, absent errors an empty array and no fatal message null.
Json reportJson(const JobConfig& job) {
  const Outcome outcome = outcomeOf(job);
  Json report = {{"id", job.id},
                 {"name", job.name},
                 {"outcome", outcomeKey(outcome)},
                 {"finished", job.lastRun},
                 {"uploaded", reported(job, "uploaded")},
                 {"skipped", reported(job, "skipped")},
                 {"failed", reported(job, "failed")},
                 {"bytes", reported(job, "bytes")},
                 {"held", reported(job, "held")},
                 {"errors", job.lastErrors.value_or(std::vector<std::string>{})},
                 {"fatal", job.lastFatal ? Json(*job.lastFatal) : Json(nullptr)}};
  return report;
}

// A cancelled run counts as ending with errors (1); one never run or ended fatally as failed (2).
int exitStatus(const JobConfig& job) {
  switch (outcomeOf(job)) {
    case Outcome::ok:
      return kDone;
    case Outcome::errors:
    case Outcome::cancelled:
      return kWithErrors;
    case Outcome::never:
    case Outcome::fatal:
      return kFailed;
  }
  return kFailed;
}

// Reads every job's state each time and prints only this id's progress, when it has any.
void showProgress(Engine& engine, const std::string& id) {
  const Json jobs = engine.backups().json();
  for (const auto& job : jobs) {
    auto progress = job.find("progress");
    if (job.value("id", "") != id || progress == job.end()) {
      continue;
    }
    say("Обработано " + std::to_string(progress->value("done", int64_t{0})) + " из " +
        std::to_string(progress->value("total", int64_t{0})) + ", отправлено " +
        std::to_string(progress->value("uploaded", int64_t{0})) + " (" +
        std::to_string(progress->value("bytes", int64_t{0})) + " Б)");
  }
}

// The source stays, so a later signal calls stop again.
gboolean stopRun(gpointer data) {
  auto* stop = static_cast<std::function<void()>*>(data);
  (*stop)();
  return G_SOURCE_CONTINUE;
}

int run(Engine& engine, std::string_view wanted) {
  std::string problem;
  const JobConfig* job = find(engine, wanted, &problem);
  if (!job) {
    say(problem);
    return kFailed;
  }
  const std::string id = job->id;
  const std::string name = job->name;
  if (job->sources.empty()) {
    say("В задании «" + field(name) + "» нет папок для копирования");
    return kFailed;
  }
  // Kept so that the end can tell a new report from the old: an unchanged lastRun means the run
  // left none.
  double before = job->lastRun;
  auto last = std::chrono::steady_clock::time_point();
  // Captures locals by reference; it is replaced before they go out of scope, and prints at most
  // once per kProgressEvery.
  engine.changed = [&] {
    const auto now = std::chrono::steady_clock::now();
    if (now - last >= kProgressEvery) {
      last = now;
      showProgress(engine, id);
    }
  };
  if (auto started = engine.backups().run(id); !started) {
    say(started.error().message);
    return kFailed;
  }
  say("Задание «" + field(name) + "» запущено");
  // Ctrl+C or a stop from systemd ends the run as the page's «Остановить» does.
  std::function<void()> stop = [&] { engine.backups().stop(id); };
  // The handlers hold a pointer to the local stop and are removed before it goes out of scope.
  const guint interrupt = g_unix_signal_add(SIGINT, stopRun, &stop);
  const guint terminate = g_unix_signal_add(SIGTERM, stopRun, &stop);
  // Each iteration blocks until an event; the task's reports and its end come through the default
  // context.
  while (engine.tasks().running(id)) {
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(interrupt);
  g_source_remove(terminate);
  engine.changed = [] {};

  // Looked up afresh rather than through the pointer taken before the run, since the job list may
  // have changed since.
  const JobConfig* ended = nullptr;
  for (const auto& each : engine.jobs()) {
    if (each.id == id) {
      ended = &each;
    }
  }
  if (!ended || ended->lastRun == before) {
    say("Задание «" + field(name) + "» не завершилось");
    return kFailed;
  }
  // The JSON report goes to stdout only for a run that left a new report; the outcome words go to
  // stderr.
  std::fputs((dumpJson(reportJson(*ended)) + "\n").c_str(), stdout);
  std::fflush(stdout);
  say(std::string(outcomeText(outcomeOf(*ended))) + (ended->lastFatal ? ": " + *ended->lastFatal : ""));
  return exitStatus(*ended);
}

}  // namespace

int runBackupCommand(int argc, char** argv) {
  const std::vector<std::string_view> args(argv, argv + argc);
  // The first argument is the subcommand; anything but "list" alone or "run" with one name prints
  // the usage.
  const bool listing = args.size() == 1 && args[0] == "list";
  const bool running = args.size() == 2 && args[0] == "run";
  if (!listing && !running) {
    std::fputs(kUsage, stderr);
    return kFailed;
  }
  // On the heap, so it can be released rather than destroyed below.
  auto loop = std::make_unique<GlibMainLoop>();
  int status = kFailed;
  {
    XdgAutostart loginItem = XdgAutostart::forCurrentUser();
    SystemSecretStore secrets;
    // The computer does not go to sleep under a run, as with the window.
    LogindInhibitor inhibitor;
    const Environment environment = Environment::fromProcess();
    DavClients clients(environment.noDataTimeout);
    Engine engine(environment, EngineServices{*loop, loginItem, secrets, inhibitor, clients});
    status = listing ? list(engine) : run(engine, args[1]);
    // Stopped after either command; the context is iterated until the engine reports nothing
    // running, before the services in this block are destroyed.
    engine.stop();
    while (engine.running()) {
      g_main_context_iteration(nullptr, TRUE);
    }
  }
  // When background work outlasts kSettle, the loop is released instead of destroyed and the
  // status is returned without it.
  if (!loop->settle(kSettle)) {
    static_cast<void>(loop.release());
  }
  return status;
}

}  // namespace lokka
