/*
 * Assembles the engine's state as one JSON object: servers, account identity, backup jobs, tasks
 * and settings, plus fixed platform and storage entries. Each backup job's JSON is extended with
 * the origins of its copy and, when there is one, its restore.
 */
#include "engine/engine.h"

namespace lokka {

Json Engine::settingsSnapshot() const {
  return {{"accent", settings_.text("accent")}, {"theme", settings_.text("theme")},
          {"hidden", settings_.flag("hidden")}, {"view", settings_.text("view")},
          {"sort", settings_.text("sort")},     {"launchAtLogin", loginItem_.enabled()}};
}

// Each job with the sources its copy's top folders came from, and its restore.
Json Engine::jobsSnapshot() const {
  Json jobs = backups_.json();
  const auto& list = backups_.list();
  // Entries are matched by index with the job list; when the two lengths differ, entries past the
  // shorter one are returned unchanged.
  for (size_t i = 0; i < jobs.size() && i < list.size(); ++i) {
    Json origins = Json::array();
    for (const auto& [name, source] : backupOrigins(list[i])) {
      origins.push_back({{"name", name}, {"source", source}});
    }
    jobs[i]["origins"] = std::move(origins);
    if (Json restore = restores_.json(list[i].id); !restore.is_null()) {
      jobs[i]["restore"] = std::move(restore);
    }
  }
  return jobs;
}

Json Engine::snapshot() const {
  return {{"servers", servers_.json()},
          {"account", account_.identityJson()},
          {"hubReady", account_.hubReady()},
          {"backups", jobsSnapshot()},
          {"tasks", tasks_.json()},
          {"settings", settingsSnapshot()},
          {"platform", "linux"},
          {"storage", true}};
}

}  // namespace lokka
