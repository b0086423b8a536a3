#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "engine/account_part.h"
#include "engine/backup_jobs.h"
#include "engine/backup_restore.h"
#include "engine/config.h"
#include "engine/config_file.h"
#include "engine/environment.h"
#include "engine/local_files.h"
#include "engine/opened_files.h"
#include "engine/remote_clients.h"
#include "engine/remote_folders.h"
#include "engine/server_directory.h"
#include "engine/settings.h"
#include "engine/task_registry.h"
#include "engine/transfer_runner.h"
#include "engine/transfers.h"
#include "platform/autostart.h"
#include "platform/inhibitor.h"
#include "platform/main_loop.h"
#include "platform/secret_store.h"

namespace lokka {

// What the engine needs from the platform and the network, so that tests can
// stand in for them.
struct EngineServices {
  MainLoop& loop;
  LoginItem& loginItem;
  SecretStore& secrets;
  Inhibitor& inhibitor;
  RemoteClientFactory& clients;
};

// Everything the page can see and ask for, as a thin front over its parts:
// the task list, the servers, the local disk, remote folders, transfers and
// backup jobs.
// It owns them, wires them together (removing a server removes its backup
// jobs) and composes the snapshot from their parts. Lives on the main loop:
// every member is called there, and background work hands its results back
// through the loop before touching any state.
class Engine {
 public:
  Engine(const Environment& environment, EngineServices services);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Called on the main loop whenever the visible state may have changed; the
  // host sets it once to send the "state" event.
  std::function<void()> changed = [] {};
  // Called on the main loop when a backup run's end is worth a desktop
  // notice; the window host shows it, the others let it pass.
  std::function<void(const BackupNotice&)> noticed = [](const BackupNotice&) {};

  // Schedules one call of `changed` 0.1 s after the first call of a burst.
  void update();
  // Changes one page setting; values of the wrong type fall back as the
  // settings table says. Unknown keys change nothing.
  void set(const std::string& key, const Json& value);
  // The whole visible state as the page sees it.
  Json snapshot() const;
  // Writes servers.json and jobs.json from the lists. Failures are silent.
  void persist();

  // The server with its backup jobs, password and client; its backup runs
  // and transfers are cancelled.
  void removeServer(const std::string& id);

  // Signs in to the hub (registers when `invite` is given, even "") and saves
  // its storage as the server "hub-account"; `done` runs on the main loop.
  // A storage saved for another identity or hub goes first, as at sign-out,
  // with its backup jobs.
  void signIn(const std::string& login, const std::string& password, std::optional<std::string> invite,
              std::function<void(Result<void>)> done);
  // Signed out at once, and the hub's server goes with its backup jobs.
  void signOut();

  // The first phase of quitting: no new transfer or backup starts, and every
  // running task, copy and backup is asked to stop. `running` tells when they have ended.
  void stop();
  bool running() const { return tasks_.running(); }

  TaskRegistry& tasks() { return tasks_; }
  const TaskRegistry& tasks() const { return tasks_; }
  ServerDirectory& servers() { return servers_; }
  const ServerDirectory& servers() const { return servers_; }
  LocalFiles& local() { return local_; }
  RemoteFolders& remote() { return remote_; }
  OpenedFiles& opened() { return opened_; }
  Transfers& transfers() { return transfers_; }
  BackupJobs& backups() { return backups_; }
  // Starts a restore of the job's copy (see BackupRestores); gives its task's id.
  Result<std::string> restore(const std::string& jobId, RestoreRequest request);
  // Starts the daily backup schedule; the host calls it once, after start-up.
  void start() { backups_.start(); }
  AccountPart& account() { return account_; }

  // The settings store, for what the window keeps there (its frame).
  Settings& settings() { return settings_; }
  const std::filesystem::path& support() const { return support_; }
  const std::vector<JobConfig>& jobs() const { return backups_.list(); }

 private:
  Json settingsSnapshot() const;
  Json jobsSnapshot() const;
  // Backups to the hub's storage run only while the identity it was saved
  // for is signed in: a start that could not read the token, or a sign-in
  // as someone else, must not send this computer's files there.
  Result<void> accountGate(const std::string& server) const;

  MainLoop& loop_;
  LoginItem& loginItem_;
  std::filesystem::path support_;
  Settings settings_;
  ConfigFile serversFile_;
  ConfigFile jobsFile_;
  bool queued_ = false;
  Timer notification_;
  // The parts, in the order they depend on each other; they go in reverse.
  TaskRegistry tasks_;
  ServerDirectory servers_;
  LocalFiles local_;
  RemoteFolders remote_;
  OpenedFiles opened_;
  TransferRunner runner_;
  Transfers transfers_;
  BackupJobs backups_;
  BackupRestores restores_;
  AccountPart account_;
};

}  // namespace lokka
