#include "engine/engine.h"

namespace lokka {

namespace {

constexpr const char* kHubServerId = "hub-account";

Json serverObject(const ServerConfig& server) {
  return {{"id", server.id},   {"name", server.name},         {"url", server.url},
          {"user", server.user}, {"pinned", !server.pin.empty()}, {"account", server.id == kHubServerId}};
}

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

Json Engine::snapshot() const {
  Json servers = Json::array();
  for (const auto& server : servers_) {
    servers.push_back(serverObject(server));
  }
  Json backups = Json::array();
  for (const auto& job : jobs_) {
    backups.push_back(jobObject(job, cancels_.contains(job.id)));
  }
  Json tasks = Json::array();
  for (const auto& task : tasks_) {
    tasks.push_back(taskJson(task));
  }
  return {{"servers", std::move(servers)},
          {"account", nullptr},
          {"hubReady", false},
          {"backups", std::move(backups)},
          {"tasks", std::move(tasks)},
          {"settings", settingsSnapshot()},
          {"platform", "linux"},
          {"storage", true}};
}

}  // namespace lokka
