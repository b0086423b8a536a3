#include "shell/stdio_host.h"

#include <unistd.h>

#include <cstdio>

#include "engine/engine.h"

namespace lokka {

StdioHost::StdioHost(Engine& engine, Desktop& desktop, MainLoop& loop)
    : engine_(engine),
      bridge_(engine, desktop, *this),
      reader_(
          loop, STDIN_FILENO, [this](std::optional<Json> message) { onLine(std::move(message)); },
          [] {
            // Quitting abandons work in flight, so nothing is waited for.
            std::fflush(stdout);
            ::_exit(0);
          }) {}

void StdioHost::start() {
  engine_.changed = [this] { bridge_.emit("state", engine_.snapshot()); };
  reader_.start();
}

void StdioHost::onLine(std::optional<Json> message) {
  if (!message) {
    writeLine({{"id", nullptr}, {"error", "bad message"}});
    return;
  }
  Json id = nullptr;
  if (message->is_object()) {
    if (auto it = message->find("id"); it != message->end()) {
      id = *it;
    }
  }
  bridge_.handle(*message, Reply([this, id = std::move(id)](const Result<Json>& outcome) {
                   if (outcome) {
                     writeLine({{"id", id}, {"value", outcome.value()}});
                   } else {
                     writeLine({{"id", id}, {"error", outcome.error().message}});
                   }
                 }));
}

void StdioHost::deliverEvent(const std::string& name, const Json& payload) {
  writeLine({{"event", name}, {"payload", payload}});
}

void StdioHost::writeLine(const Json& line) {
  std::string text = dumpJson(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace lokka
