#include "shell/stdio_host.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>

#include "shell/app_core.h"

namespace lokka {

namespace {

// Written whole and flushed at once, so that a reader never sees half a line.
void writeLine(std::string line) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Lines are put together as text so that a large value (a listing of 100,000
// entries) is written straight out, never copied into a wrapping object.
void writeReply(const Json& id, const Result<Json>& outcome) {
  std::string line = "{\"id\":" + dumpJson(id);
  line += outcome ? ",\"value\":" : ",\"error\":";
  line += outcome ? dumpJson(outcome.value()) : dumpJson(outcome.error().message);
  line += '}';
  writeLine(std::move(line));
}

}  // namespace

StdioHost::StdioHost(AppCore& core, MainLoop& loop)
    : core_(core),
      reader_(
          loop, STDIN_FILENO, [this](std::optional<Json> message) { onLine(std::move(message)); },
          // No request comes any more.
          [this] { core_.shutDown([this] { finished_ = true; }); }) {}

void StdioHost::run() {
  core_.start(*this);
  reader_.start();
  while (!finished_) {
    g_main_context_iteration(nullptr, TRUE);
  }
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
  core_.handle(*message,
               Reply([id = std::move(id)](const Result<Json>& outcome) { writeReply(id, outcome); }));
}

void StdioHost::deliverEvent(const std::string& name, const Json& payload) {
  writeLine("{\"event\":" + dumpJson(name) + ",\"payload\":" + dumpJson(payload) + "}");
}

}  // namespace lokka
