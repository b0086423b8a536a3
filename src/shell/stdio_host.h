#pragma once

#include <memory>
#include <string>

#include "bridge/bridge.h"
#include "platform/line_writer.h"
#include "shell/line_reader.h"

namespace lokka {

class AppCore;
class MainLoop;

// The headless front end: requests come as JSON lines on standard input,
// replies and events leave as JSON lines on standard output, in the order
// given, each written whole by a writer of their own. End of input ends the
// process through the core's shutdown: running tasks are cancelled and given
// a few seconds to end and clear up after themselves (a download's temporary
// file).
class StdioHost final : public BridgeHost {
 public:
  StdioHost(AppCore& core, MainLoop& loop);

  // Runs the main loop until the shutdown after end of input has finished.
  void run();

  void deliverEvent(const std::string& name, const Json& payload) override;
  void setDarkTheme(bool) override {}

 private:
  void onLine(std::optional<Json> message);

  AppCore& core_;
  // Shared with the replies still out, which may come after the host is gone
  // (the core drops its last ones as it ends).
  std::shared_ptr<LineWriter> out_;
  LineReader reader_;
  bool finished_ = false;
};

}  // namespace lokka
