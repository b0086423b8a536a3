// Fuzz target: what `lokka --stdio` reads. The bytes go through a pipe to
// the real line reader, on its own thread as in the program, and each line
// it hands to the main loop goes to the real bridge over an engine whose
// files live in a scratch folder. Checked: every line but a blank one comes
// out once, in order; each request is answered exactly once, with "bad
// message" or "unknown method" where the message says so; a decoded message
// writes out and reads back as itself; events carry JSON that writes out.
//
// Methods that act on the user's disk or reach the network (listing, search
// and changes of local paths, server tests, remote folders, transfers,
// backup runs, sign-in) are decoded but not run: the fuzzer would otherwise
// be handing them arbitrary paths and addresses.
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/methods.h"
#include "engine/engine.h"
#include "engine/remote_clients.h"
#include "platform/autostart.h"
#include "platform/desktop.h"
#include "platform/inhibitor.h"
#include "platform/main_loop.h"
#include "platform/secret_store.h"
#include "scratch.h"
#include "shell/line_reader.h"

namespace {

using lokka::Json;
using lokka::fuzz::require;

class NoLoginItem final : public lokka::LoginItem {
 public:
  bool enabled() const override { return on_; }
  void setEnabled(bool on) override { on_ = on; }

 private:
  bool on_ = false;
};

class NoInhibitor final : public lokka::Inhibitor {
 public:
  std::unique_ptr<Hold> hold(const std::string&) override { return std::make_unique<Hold>(); }
};

class NoDesktop final : public lokka::Desktop {
 public:
  void open(const std::string&) override {}
  void reveal(const std::vector<std::string>&) override {}
  lokka::FileApps appsFor(const std::string&) override { return {}; }
  bool openWith(const std::string&, const std::string&) override { return false; }
};

class CheckingHost final : public lokka::BridgeHost {
 public:
  void deliverEvent(const std::string& name, const Json& payload) override {
    require(!name.empty() && lokka::parseJson(lokka::dumpJson(payload)).has_value());
  }
  void setDarkTheme(bool) override {}
};

// Not run: they reach the disk, a server or the desktop's own trash, which
// the fuzzer must never empty.
const std::set<std::string, std::less<>> kNotRun{
    "fs.list",         "fs.search",         "fs.mkdir",    "fs.rename",     "fs.trash",
    "fs.copy",         "servers.test",      "remote.list", "remote.mkdir",  "remote.delete",
    "remote.rename",   "remote.move",       "remote.copy", "remote.open",   "remote.sendBack",
    "transfer.upload", "transfer.download", "backup.run",  "account.login", "account.register",
    "trash.list",      "trash.restore",     "trash.empty"};

lokka::Environment environment() {
  const auto home = lokka::fuzz::scratchFolder() / "stdio";
  lokka::Environment env;
  env.testMode = true;
  env.support = home / "support";
  env.settingsFile = home / "settings.json";
  env.bookmarksFile = home / "bookmarks";
  env.passwordService = "Lokka.test";
  env.accountService = "Quorvel.test";
  return env;
}

// The engine's schedule is not started: a daily job saved by the fuzzer must not run.
struct World {
  lokka::GlibMainLoop loop;
  NoLoginItem login;
  lokka::MemorySecretStore secrets;
  NoInhibitor inhibitor;
  lokka::DavClients clients;
  NoDesktop desktop;
  CheckingHost host;
  lokka::Engine engine{environment(), lokka::EngineServices{loop, login, secrets, inhibitor, clients}};
  lokka::Bridge bridge{engine, desktop, host};

  World() {
    engine.changed = [this] { bridge.emit("state", engine.snapshot()); };
  }

  // What one input saved goes, so that the next starts from the same state.
  void reset() {
    while (!engine.backups().list().empty()) {
      const std::string id = engine.backups().list().front().id;
      engine.backups().remove(id);
    }
    while (!engine.servers().list().empty()) {
      const std::string id = engine.servers().list().front().id;
      engine.removeServer(id);
    }
  }
};

World& world() {
  static World* made = new World();  // lives as long as the reader threads may
  return *made;
}

// The first byte picks the reader's bounds, so that small ones are met too.
lokka::LineLimits limitsFrom(uint8_t byte) {
  lokka::LineLimits limits;
  static constexpr size_t kLines[] = {48, 512, 4096, 0};
  static constexpr size_t kValues[] = {4, 64, 1024, 0};
  static constexpr size_t kWaiting[] = {1, 2, 8, 0};
  if (size_t line = kLines[byte & 3]) {
    limits.maxLine = line;
  }
  if (size_t values = kValues[(byte >> 2) & 3]) {
    limits.maxValues = values;
  }
  if (size_t waiting = kWaiting[(byte >> 4) & 3]) {
    limits.maxWaiting = waiting;
  }
  return limits;
}

// The lines the reader must hand over: every one that holds more than
// blanks or is too long, the last one also without its newline.
size_t linesIn(std::string_view input, size_t maxLine) {
  size_t count = 0;
  while (!input.empty()) {
    const size_t newline = input.find('\n');
    const std::string_view line = input.substr(0, newline);
    if (line.size() > maxLine || line.find_first_not_of(" \t\r") != std::string_view::npos) {
      ++count;
    }
    if (newline == std::string_view::npos) {
      break;
    }
    input.remove_prefix(newline + 1);
  }
  return count;
}

void answer(World& w, const Json& message, size_t& expected, size_t& answered) {
  auto again = lokka::parseJson(lokka::dumpJson(message));
  require(again && *again == message);

  std::string error;
  bool runs = true;
  if (!message.is_object() || !message.contains("method") || !message["method"].is_string()) {
    error = "bad message";
  } else {
    const auto& method = message["method"].get_ref<const std::string&>();
    if (lokka::methodTable().count(method) == 0) {
      error = "unknown method";
    } else if (kNotRun.count(method) > 0) {
      runs = false;
    }
  }
  if (!runs) {
    return;
  }
  ++expected;
  size_t replies = 0;
  w.bridge.handle(message, lokka::Reply([&, error](const lokka::Result<Json>& outcome) {
                    ++replies;
                    ++answered;
                    if (!error.empty()) {
                      require(!outcome.ok() && outcome.error().message == error);
                    } else if (outcome.ok()) {
                      require(lokka::parseJson(lokka::dumpJson(outcome.value())).has_value());
                    }
                  }));
  // Every row that is run here answers before it returns.
  require(replies == 1);
}

// Runs what is ready on the main loop; whether anything was.
bool drainLoop() {
  bool ran = false;
  while (g_main_context_iteration(nullptr, FALSE)) {
    ran = true;
  }
  return ran;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  World& w = world();
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  int ends[2];
  require(::pipe2(ends, O_CLOEXEC) == 0);
  if (input.size() > 65536 && ::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(input.size())) < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return 0;
  }
  size_t offset = 0;
  while (offset < input.size()) {
    ssize_t written = ::write(ends[1], input.data() + offset, input.size() - offset);
    require(written > 0);
    offset += static_cast<size_t>(written);
  }
  ::close(ends[1]);

  const lokka::LineLimits limits = limitsFrom(data[0]);
  size_t lines = 0;
  size_t expected = 0;
  size_t answered = 0;
  bool ended = false;
  {
    lokka::LineReader reader(
        w.loop, ends[0],
        [&](std::optional<Json> message) {
          require(!ended);
          ++lines;
          if (message) {
            answer(w, *message, expected, answered);
          }
        },
        [&] { ended = true; }, limits);
    reader.start();
    while (!ended) {
      g_main_context_iteration(nullptr, TRUE);
    }
  }
  ::close(ends[0]);
  require(lines == linesIn(input, limits.maxLine));
  require(answered == expected);

  w.reset();
  // What the input set going in the background (a backup's state file being
  // deleted) ends here, and what it posted back has run: the next input, and
  // a leak check between inputs, find nothing in flight.
  do {
    require(w.loop.settle(std::chrono::seconds(10)));
  } while (drainLoop());
  return 0;
}
