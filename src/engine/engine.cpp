#include "engine/engine.h"

#include <system_error>

namespace lokka {

namespace {

constexpr std::chrono::milliseconds kCoalescing{100};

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

}  // namespace

Engine::Engine(const Environment& environment, EngineServices services)
    : loop_(services.loop),
      loginItem_(services.loginItem),
      secrets_(services.secrets),
      inhibitor_(services.inhibitor),
      passwordService_(environment.passwordService),
      support_(environment.support),
      defaults_(environment.settingsFile),
      serversFile_(environment.support / "servers.json"),
      jobsFile_(environment.support / "jobs.json") {
  std::error_code error;
  std::filesystem::create_directories(support_, error);
  defaults_.registerDefaults({{"accent", "#4f6bed"}, {"theme", "system"}, {"hidden", false}, {"view", "list"}});
  servers_ = load<ServerConfig>(serversFile_, decodeServers);
  jobs_ = load<JobConfig>(jobsFile_, decodeJobs);
}

Engine::~Engine() = default;

void Engine::persist() {
  serversFile_.write(encodeServers(servers_));
  jobsFile_.write(encodeJobs(jobs_));
}

void Engine::update() {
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
      defaults_.store(key, value);
    } else {
      defaults_.remove(key);
    }
  } else if (key == "hidden") {
    defaults_.store(key, value.is_boolean() && value.get<bool>());
  } else if (key == "launchAtLogin") {
    loginItem_.setEnabled(value.is_boolean() && value.get<bool>());
  } else {
    return;
  }
  update();
}

}  // namespace lokka
