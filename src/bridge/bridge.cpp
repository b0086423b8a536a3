/*
 * Checks that each request is an object with a text "method", finds that name in the shared method
 * table and runs the row with the engine, desktop and host. Malformed or unknown requests are
 * answered with an error at once, and emit hands events straight to the host.
 */
#include "bridge/bridge.h"

#include "bridge/args.h"
#include "bridge/methods.h"

namespace lokka {

Bridge::Bridge(Engine& engine, Desktop& desktop, BridgeHost& host)
    : engine_(engine), desktop_(desktop), host_(host) {}

void Bridge::handle(const Json& message, const Reply& reply) {
  loopOnly_.check();
  if (!message.is_object()) {
    reply.error("bad message");
    return;
  }
  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) {
    reply.error("bad message");
    return;
  }
  const auto& table = methodTable();
  auto row = table.find(method->get_ref<const std::string&>());
  if (row == table.end()) {
    reply.error("unknown method");
    return;
  }
  auto args = message.find("args");
  MethodContext context{engine_, desktop_, host_};
  // A request without "args" runs with an empty object, so every argument it names reads as
  // absent.
  row->second.run(context, Args(args == message.end() ? Json::object() : *args), reply);
}

void Bridge::emit(const std::string& name, const Json& payload) {
  loopOnly_.check();
  host_.deliverEvent(name, payload);
}

}  // namespace lokka
