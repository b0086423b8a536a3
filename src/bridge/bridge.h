#pragma once

#include <string>

#include "bridge/reply.h"
#include "common/json.h"
#include "platform/main_loop_only.h"

namespace lokka {

class Engine;
class Desktop;

// The other end of the bridge: the page in the window, or the peer of --stdio.
class BridgeHost {
 public:
  virtual ~BridgeHost() = default;
  // Delivers one event; failures to deliver are silent.
  virtual void deliverEvent(const std::string& name, const Json& payload) = 0;
  // Switches the window between dark and light; nothing without a window.
  virtual void setDarkTheme(bool dark) = 0;
};

// Decodes the page's requests, runs the method they name and answers each
// exactly once; carries events the other way. Main loop only.
class Bridge {
 public:
  Bridge(Engine& engine, Desktop& desktop, BridgeHost& host);

  // `message` is the request as posted: {"method": ..., "args": {...}}.
  void handle(const Json& message, const Reply& reply);
  // The one path by which events leave the core.
  void emit(const std::string& name, const Json& payload);

 private:
  MainLoopOnly loopOnly_;
  Engine& engine_;
  Desktop& desktop_;
  BridgeHost& host_;
};

}  // namespace lokka
