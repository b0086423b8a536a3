#include "shell/stdio_host.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "engine/engine.h"

namespace lokka {

namespace {

using namespace std::chrono_literals;

// How long running tasks get to end once input has ended.
constexpr auto kWindDown = 5s;
constexpr auto kWindDownCheck = 20ms;

}  // namespace

StdioHost::StdioHost(Engine& engine, Desktop& desktop, MainLoop& loop)
    : engine_(engine),
      loop_(loop),
      bridge_(engine, desktop, *this),
      reader_(
          loop, STDIN_FILENO, [this](std::optional<Json> message) { onLine(std::move(message)); },
          [this] { onEnd(); }) {}

void StdioHost::start() {
  engine_.changed = [this] { bridge_.emit("state", engine_.snapshot()); };
  reader_.start();
}

void StdioHost::exitNow() {
  std::fflush(stdout);
  ::_exit(0);
}

void StdioHost::onEnd() {
  // No request comes any more. Every task is told to stop, and the loop runs
  // on so that their workers end and remove what they left half done; one that
  // ignores the cancel is not waited for past the bound.
  engine_.cancelAll();
  if (!engine_.running()) {
    exitNow();
  }
  const auto deadline = std::chrono::steady_clock::now() + kWindDown;
  windDown_ = loop_.every(kWindDownCheck, [this, deadline] {
    if (!engine_.running() || std::chrono::steady_clock::now() >= deadline) {
      exitNow();
    }
  });
}

void StdioHost::onLine(std::optional<Json> message) {
  if (!message) {
    writeReply(nullptr, Error::failure("bad message"));
    return;
  }
  Json id = nullptr;
  if (message->is_object()) {
    if (auto it = message->find("id"); it != message->end()) {
      id = *it;
    }
  }
  bridge_.handle(*message,
                 Reply([this, id = std::move(id)](const Result<Json>& outcome) { writeReply(id, outcome); }));
}

// Lines are put together as text so that a large value (a listing of 100,000
// entries) is written straight out, never copied into a wrapping object.
void StdioHost::writeReply(const Json& id, const Result<Json>& outcome) {
  std::string line = "{\"id\":" + dumpJson(id);
  if (outcome) {
    line += ",\"value\":" + dumpJson(outcome.value());
  } else {
    line += ",\"error\":" + dumpJson(outcome.error().message);
  }
  writeLine(line + "}");
}

void StdioHost::deliverEvent(const std::string& name, const Json& payload) {
  writeLine("{\"event\":" + dumpJson(name) + ",\"payload\":" + dumpJson(payload) + "}");
}

void StdioHost::writeLine(std::string line) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace lokka
