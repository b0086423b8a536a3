// Fuzz target: the configuration files as the engine finds them at start.
// The same bytes stand as servers.json, jobs.json and the settings file.
// Checked: the engine starts and shows a state that writes out as JSON; each
// list that decodes comes back the same after it is written and read again;
// and a file that does not decode is never lost: the first write keeps its
// bytes aside, and settings keep every key they did not change.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "engine/config.h"
#include "engine/engine.h"
#include "engine/remote_clients.h"
#include "platform/autostart.h"
#include "platform/inhibitor.h"
#include "platform/main_loop.h"
#include "platform/secret_store.h"
#include "scratch.h"

namespace {

using lokka::Json;
using lokka::fuzz::require;
namespace fs = std::filesystem;

class NoLoginItem final : public lokka::LoginItem {
 public:
  bool enabled() const override { return false; }
  void setEnabled(bool) override {}
};

class NoInhibitor final : public lokka::Inhibitor {
 public:
  std::unique_ptr<Hold> hold(const std::string&) override { return std::make_unique<Hold>(); }
};

struct Services {
  lokka::GlibMainLoop loop;
  NoLoginItem login;
  lokka::MemorySecretStore secrets;
  NoInhibitor inhibitor;
  lokka::DavClients clients;
};

Services& services() {
  static Services* made = new Services();  // workers may outlive the run
  return *made;
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// After a write, the list reads back as it decoded, or the bytes that did not decode are kept aside.
template <class Decode>
void requireKept(const fs::path& file, std::string_view found, Decode decode) {
  auto json = lokka::parseJson(found);
  auto list = json ? decode(*json) : std::nullopt;
  if (list) {
    auto written = lokka::parseJson(readAll(file));
    require(written && decode(*written) == list);
  } else if (!found.empty()) {
    require(readAll(file.string() + ".unreadable") == found);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view found(reinterpret_cast<const char*>(data), size);
  const fs::path home = lokka::fuzz::scratchFolder() / "config";
  fs::remove_all(home);
  fs::create_directories(home / "support");
  for (const char* name : {"support/servers.json", "support/jobs.json", "settings.json"}) {
    lokka::fuzz::writeFile(home / name, found);
  }

  lokka::Environment env;
  env.testMode = true;
  env.support = home / "support";
  env.settingsFile = home / "settings.json";
  env.passwordService = "Lokka.test";
  env.accountService = "Quorvel.test";
  Services& s = services();
  lokka::Engine engine(env, lokka::EngineServices{s.loop, s.login, s.secrets, s.inhibitor, s.clients});

  require(lokka::parseJson(lokka::dumpJson(engine.snapshot())).has_value());
  const auto& servers = engine.servers().list();
  require(lokka::decodeServers(lokka::encodeServers(servers)) == servers);
  const auto& jobs = engine.jobs();
  require(lokka::decodeJobs(lokka::encodeJobs(jobs)) == jobs);

  engine.persist();
  requireKept(env.support / "servers.json", found, lokka::decodeServers);
  requireKept(env.support / "jobs.json", found, lokka::decodeJobs);

  engine.set("accent", "#000000");
  auto before = lokka::parseJson(found);
  if (before && before->is_object()) {
    auto after = lokka::parseJson(readAll(env.settingsFile));
    require(after && after->is_object() && (*after)["accent"] == "#000000");
    for (const auto& [key, value] : before->items()) {
      require(key == "accent" || (after->contains(key) && (*after)[key] == value));
    }
  } else if (!found.empty()) {
    require(readAll(env.settingsFile.string() + ".unreadable") == found);
  }
  require(engine.settings().text("accent") == "#000000");
  return 0;
}
