#pragma once

#include <memory>
#include <string>

#include "bridge/bridge.h"
#include "shell/line_reader.h"

namespace lokka {

class Engine;
class Desktop;
class MainLoop;

// The headless front end: requests come as JSON lines on standard input,
// replies and events leave as JSON lines on standard output, each written
// whole from the main loop. End of input ends the process: running tasks are
// cancelled and given a few seconds to end and clear up after themselves (a
// download's temporary file), then the process exits whatever still runs.
class StdioHost final : public BridgeHost {
 public:
  StdioHost(Engine& engine, Desktop& desktop, MainLoop& loop);

  void start();

  void deliverEvent(const std::string& name, const Json& payload) override;
  void setDarkTheme(bool) override {}

 private:
  void onLine(std::optional<Json> message);
  void onEnd();
  [[noreturn]] static void exitNow();
  void writeReply(const Json& id, const Result<Json>& outcome);
  void writeLine(std::string line);

  Engine& engine_;
  MainLoop& loop_;
  Bridge bridge_;
  LineReader reader_;
  Timer windDown_;
};

}  // namespace lokka
