/*
 * Builds the engine's parts from the environment and platform services, loading the saved server
 * and job lists from their files and routing each part's change callbacks into persist and update.
 * A change to the server or job lists rewrites both files and then schedules a notification; other
 * changes only schedule it. update turns a burst of calls into one call of changed after 100 ms,
 * guarded by queued_. set checks each page setting's type, and for sort its value, before storing
 * it.
 */
#include "engine/engine.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "backup/backup.h"

namespace lokka {

namespace {

constexpr std::chrono::milliseconds kCoalescing{100};

// An unreadable file gives an empty list; so does one whose content the decoder rejects, after the
// file is told to refuse it.
template <class T, class Decode>
std::vector<T> load(ConfigFile& file, Decode decode) {
  auto json = file.read();
  if (!json) {
    return {};
  }
  auto list = decode(*json);
  if (!list) {
    file.refuse();
    return {};
  }
  return std::move(*list);
}

// The orders of a folder's items: a key, ascending or with "-desc".
bool isFolderSort(std::string_view sort) {
  // "size-desc" is checked as "size"; a bare "-desc" becomes "" and fails.
  if (sort.ends_with("-desc")) {
    sort.remove_suffix(5);
  }
  return sort == "name" || sort == "size" || sort == "mtime" || sort == "type";
}

// The support folder exists before any file in it is read or written.
const std::filesystem::path& madeFolder(const std::filesystem::path& folder) {
  // The error code keeps create_directories from throwing; a failure to make the folder is ignored
  // here.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return folder;
}

}  // namespace

// Members start in declaration order, so support_ makes the folder before the servers and jobs are
// loaded from it.
Engine::Engine(const Environment& environment, EngineServices services)
    : loop_(services.loop),
      loginItem_(services.loginItem),
      support_(madeFolder(environment.support)),
      settings_(environment.settingsFile),
      serversFile_(environment.support / "servers.json"),
      jobsFile_(environment.support / "jobs.json"),
      tasks_(services.loop, services.inhibitor, [this] { update(); }),
      servers_(services.loop, services.secrets, services.clients, environment.passwordService,
               load<ServerConfig>(serversFile_, decodeServers),
               [this] {
                 persist();
                 update();
               }),
      local_(services.loop, settings_, tasks_, environment.bookmarksFile),
      remote_(services.loop, servers_),
      opened_(services.loop, servers_, environment.openedFiles),
      runner_(services.loop, tasks_, servers_, environment.retryScale),
      transfers_(services.loop, runner_),
      backups_(
          services.loop, tasks_, servers_, environment.support, load<JobConfig>(jobsFile_, decodeJobs),
          [this] {
            persist();
            update();
          },
          [this] { update(); }, [this](const std::string& server) { return accountGate(server); }),
      restores_(services.loop, tasks_, runner_, [this] { update(); }),
      account_(services.loop, services.secrets, environment) {
  backups_.noticed = [this](const BackupNotice& notice) { noticed(notice); };
  backups_.onRemoved = [this](const std::string& id) { restores_.forget(id); };
  settings_.registerDefaults(
      {{"accent", "#4f6bed"}, {"theme", "system"}, {"hidden", false}, {"view", "list"}, {"sort", "name"}});
}

Result<std::string> Engine::restore(const std::string& jobId, RestoreRequest request) {
  const auto& jobs = backups_.list();
  auto job = std::find_if(jobs.begin(), jobs.end(), [&](const JobConfig& each) { return each.id == jobId; });
  if (job == jobs.end()) {
    return Error::failure(messages::kJobNotFound);
  }
  // Once stop has reached the runner, no restore starts.
  if (runner_.stopped()) {
    return Error::cancelled();
  }
  // The state file always comes from the support folder and job id, whatever the caller set.
  request.stateFile = backupStateFile(support_, jobId);
  return restores_.start(*job, std::move(request));
}

// Workers outlive the engine by their own means; told to stop, they end soon.
Engine::~Engine() { tasks_.cancelAll(); }

void Engine::persist() {
  serversFile_.write(encodeServers(servers_.list()));
  jobsFile_.write(encodeJobs(backups_.list()));
}

void Engine::removeServer(const std::string& id) {
  backups_.dropServer(id);
  runner_.cancelServer(id);
  servers_.remove(id);
}

void Engine::stop() {
  runner_.stop();
  backups_.stopAll();
  tasks_.cancelAll();
}

void Engine::update() {
  // Later calls of a burst end here; the timer clears queued_ before calling changed, so a change
  // made inside changed schedules another notification.
  if (queued_) {
    return;
  }
  queued_ = true;
  notification_ = loop_.after(kCoalescing, [this] {
    queued_ = false;
    changed();
  });
}

void Engine::set(const std::string& key, const Json& value) {
  if (key == "accent" || key == "theme" || key == "view") {
    if (value.is_string()) {
      settings_.store(key, value);
    } else {
      settings_.remove(key);
    }
  } else if (key == "sort") {
    // Only orders the page knows how to draw; anything else is the default.
    if (value.is_string() && isFolderSort(value.get<std::string>())) {
      settings_.store(key, value);
    } else {
      settings_.remove(key);
    }
  } else if (key == "hidden") {
    // Anything but true is stored as false rather than removed.
    settings_.store(key, value.is_boolean() && value.get<bool>());
  } else if (key == "launchAtLogin") {
    // Kept by the login item, not the settings store.
    loginItem_.setEnabled(value.is_boolean() && value.get<bool>());
  } else {
    // Unknown keys return before update, so no notification follows.
    return;
  }
  update();
}

}  // namespace lokka
