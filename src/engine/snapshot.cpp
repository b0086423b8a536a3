#include "engine/engine.h"

namespace lokka {

namespace {

Json jobObject(const JobConfig& job, bool running) {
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
  if (job.lastReport) {
    object["report"] = *job.lastReport;
  }
  if (job.lastFatal) {
    object["fatal"] = *job.lastFatal;
  }
  return object;
}

}  // namespace

Json Engine::settingsSnapshot() const {
  return {{"accent", defaults_.text("accent")},
          {"theme", defaults_.text("theme")},
          {"hidden", defaults_.flag("hidden")},
          {"view", defaults_.text("view")},
          {"launchAtLogin", loginItem_.enabled()}};
}

Json Engine::jobsSnapshot() const {
  Json backups = Json::array();
  for (const auto& job : jobs_) {
    backups.push_back(jobObject(job, tasks_.running(job.id)));
  }
  return backups;
}

Json Engine::snapshot() const {
  return {{"servers", servers_.json()},
          {"account", account_.login()},
          {"hubReady", account_.hubReady()},
          {"backups", jobsSnapshot()},
          {"tasks", tasks_.json()},
          {"settings", settingsSnapshot()},
          {"platform", "linux"},
          {"storage", true}};
}

}  // namespace lokka
