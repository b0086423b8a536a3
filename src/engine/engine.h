#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "engine/config.h"
#include "engine/config_file.h"
#include "engine/environment.h"
#include "engine/settings.h"
#include "engine/tasks.h"
#include "platform/autostart.h"
#include "platform/inhibitor.h"
#include "platform/main_loop.h"
#include "platform/secret_store.h"

namespace lokka {

// What the engine needs from the platform, so that tests can stand in for it.
struct EngineServices {
  MainLoop& loop;
  LoginItem& loginItem;
  SecretStore& secrets;
  Inhibitor& inhibitor;
};

class DAV;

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
  // The one client of a server, made on first use; "Сервер не найден" for an unknown id.
  Result<std::shared_ptr<DAV>> dav(const std::string& id);
  // Tries the settings with a client of its own; the reply says how it went and never fails.
  void testServer(const Json& args, std::function<void(Json)> done);

  // Remote folders. Each finishes later on the main loop; the loop stays free meanwhile.
  using Done = std::function<void(Result<Json>)>;
  void remoteList(const std::string& server, const std::string& path, Done done);
  void remoteMkdir(const std::string& server, const std::string& path, Done done);
  // In order; the first failure stops it, and what was deleted stays deleted.
  void remoteDelete(const std::string& server, std::vector<std::string> paths, Done done);
  void remoteRename(const std::string& server, const std::string& path, const std::string& name, Done done);

  // Transfers: each becomes a task and runs on a worker of its own; both return at once.
  void upload(const std::string& server, const std::vector<std::string>& paths, const std::string& to);
  void download(const std::string& server, const std::vector<std::string>& paths, const std::string& to);

  // The task list. A task holds the activity that keeps the computer awake
  // from its start to its end.
  struct NewTask {
    std::string id;
    CancelBox box;
  };
  NewTask addTask(const std::string& kind, const std::string& title, int64_t total);
  // Ends a task once: "done" without an error, else "cancelled" or "error".
  void finishTask(const std::string& id, const std::optional<Error>& error);
  void endActivityIfIdle();
  // Asks the worker to stop; its request in flight ends at once.
  void cancel(const std::string& id);
  // Takes the record off the list; a running worker goes on to its end.
  void dismissTask(const std::string& id);
  void reportProgress(const std::string& id, int64_t done);
  void reportTotal(const std::string& id, int64_t total);
  const std::vector<TaskInfo>& tasks() const { return tasks_; }
  // Asks every running task, backup and local copy to stop, as at quitting.
  void cancelAll();
  // Whether any of them has yet to end.
  bool running() const { return !cancels_.empty() || !copies_.empty(); }

  // Local browsing: the sidebar, one folder, a search below a folder. A
  // listing and a search read the disk on a worker, never on the main loop
  // (a folder may hold a pipe, or sit on a mount that hangs), and finish
  // later on the main loop.
  Json places() const;
  void list(const std::string& path, Done done);
  void search(const std::string& path, const std::string& query, Done done);
  // Local file operations; each stops at its first failure. A copy or move
  // runs on a worker and finishes later on the main loop.
  Result<void> mkdir(const std::string& path, const std::string& name);
  Result<void> rename(const std::string& path, const std::string& name);
  Result<void> trash(const std::vector<std::string>& paths);
  void copy(const std::vector<std::string>& paths, const std::string& to, bool move, Done done);

  const std::filesystem::path& support() const { return support_; }
  const std::vector<ServerConfig>& servers() const { return servers_; }
  const std::vector<JobConfig>& jobs() const { return jobs_; }

 private:
  Json settingsSnapshot() const;
  // The first task with this id, or none.
  TaskInfo* findTask(const std::string& id);
  // Wraps the main-loop end of background work so that it does nothing once the engine is gone.
  template <class F>
  auto alive(F callback) {
    return [weak = std::weak_ptr<int>(lifetime_), callback = std::move(callback)](auto&&... args) mutable {
      if (weak.lock()) {
        callback(std::forward<decltype(args)>(args)...);
      }
    };
  }

  MainLoop& loop_;
  LoginItem& loginItem_;
  SecretStore& secrets_;
  Inhibitor& inhibitor_;
  std::string passwordService_;
  std::filesystem::path support_;
  Settings defaults_;
  ConfigFile serversFile_;
  ConfigFile jobsFile_;
  std::vector<ServerConfig> servers_;
  std::vector<JobConfig> jobs_;
  std::vector<TaskInfo> tasks_;
  std::map<std::string, CancelBox> cancels_;
  std::map<std::string, Timer> removals_;
  std::unique_ptr<Inhibitor::Hold> activity_;
  std::map<std::string, std::shared_ptr<DAV>> clients_;
  std::map<std::uint64_t, CancelBox> copies_;  // local copies and moves in flight
  std::uint64_t lastCopy_ = 0;
  bool queued_ = false;
  Timer notification_;
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace lokka
