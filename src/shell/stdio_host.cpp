#include "shell/stdio_host.h"

#include <glib.h>
#include <unistd.h>

#include <memory>
#include <utility>

#include "common/encoded_json.h"
#include "shell/app_core.h"

namespace lokka {

namespace {

// A reply is put together and written on the writer's thread, which also
// frees its value; a large value written ahead (a listing of 100,000
// entries) goes out from where it lies, never copied.
void writeReply(LineWriter& out, Json id, Result<Json> outcome) {
  out.write([id = std::move(id), outcome = std::move(outcome)](const LineWriter::Put& put) {
    put("{\"id\":" + dumpJson(id));
    put(outcome ? ",\"value\":" : ",\"error\":");
    if (!outcome) {
      put(dumpJson(outcome.error().message));
    } else if (auto text = encodedTextOf(outcome.value())) {
      put(*text);
    } else {
      put(dumpJson(outcome.value()));
    }
    put("}");
  });
}

}  // namespace

StdioHost::StdioHost(AppCore& core, MainLoop& loop)
    : core_(core),
      out_(std::make_shared<LineWriter>(STDOUT_FILENO)),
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
    writeReply(*out_, nullptr, Error::failure("bad message"));
    return;
  }
  Json id = nullptr;
  if (message->is_object()) {
    if (auto it = message->find("id"); it != message->end()) {
      id = *it;
    }
  }
  core_.handle(*message, Reply([id = std::move(id), out = out_](Result<Json> outcome) {
    writeReply(*out, id, std::move(outcome));
  }));
}

void StdioHost::deliverEvent(const std::string& name, const Json& payload) {
  out_->write("{\"event\":" + dumpJson(name) + ",\"payload\":" + dumpJson(payload) + "}");
}

}  // namespace lokka
