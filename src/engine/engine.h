#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "engine/config.h"
#include "engine/config_file.h"
#include "engine/environment.h"
#include "engine/settings.h"
#include "platform/autostart.h"
#include "platform/main_loop.h"
#include "platform/secret_store.h"

namespace lokka {

// What the engine needs from the platform, so that tests can stand in for it.
struct EngineServices {
  MainLoop& loop;
  LoginItem& loginItem;
  SecretStore& secrets;
};

// Owns all state the page can see and every operation it can ask for.
// Lives on the main loop: every member is called there, and background work
// hands its results back through the loop before touching any field.
class Engine {
 public:
  Engine(const Environment& environment, EngineServices services);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Called on the main loop whenever the visible state may have changed; the
  // shell sets it once to send the "state" event.
  std::function<void()> changed = [] {};

  // Schedules one call of `changed` 0.1 s after the first call of a burst.
  void update();
  // Changes one page setting; values of the wrong type fall back as the
  // settings table says. Unknown keys change nothing.
  void set(const std::string& key, const Json& value);
  // The whole visible state as the page sees it.
  Json snapshot() const;
  // Writes servers.json and jobs.json from the lists. Failures are silent.
  void persist();

  // Server records and their keychain passwords.
  std::string saveServer(const Json& args);
  void removeServer(const std::string& id);
  std::string password(const std::string& id);

  // Local browsing: the sidebar, one folder, a search below a folder.
  Json places() const;
  Result<Json> list(const std::string& path) const;
  Json search(const std::string& path, const std::string& query) const;
  // Local file operations; each stops at its first failure.
  Result<void> mkdir(const std::string& path, const std::string& name);
  Result<void> rename(const std::string& path, const std::string& name);
  Result<void> trash(const std::vector<std::string>& paths);
  Result<void> copy(const std::vector<std::string>& paths, const std::string& to, bool move);

  const std::filesystem::path& support() const { return support_; }
  const std::vector<ServerConfig>& servers() const { return servers_; }
  const std::vector<JobConfig>& jobs() const { return jobs_; }

 private:
  Json settingsSnapshot() const;

  MainLoop& loop_;
  LoginItem& loginItem_;
  SecretStore& secrets_;
  std::string passwordService_;
  std::filesystem::path support_;
  Settings defaults_;
  ConfigFile serversFile_;
  ConfigFile jobsFile_;
  std::vector<ServerConfig> servers_;
  std::vector<JobConfig> jobs_;
  bool queued_ = false;
  Timer notification_;
};

}  // namespace lokka
