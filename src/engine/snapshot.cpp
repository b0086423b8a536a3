#include "engine/engine.h"

namespace lokka {

Json Engine::settingsSnapshot() const {
  return {{"accent", defaults_.text("accent")}, {"theme", defaults_.text("theme")},
          {"hidden", defaults_.flag("hidden")}, {"view", defaults_.text("view")},
          {"sort", defaults_.text("sort")},     {"launchAtLogin", loginItem_.enabled()}};
}

Json Engine::jobsSnapshot() const { return backups_.json(); }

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
