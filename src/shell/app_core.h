#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "bridge/bridge.h"
#include "engine/engine.h"
#include "platform/main_loop.h"
#include "platform/main_loop_only.h"

namespace lokka {

class Desktop;

// What both hosts share: the engine, the bridge to the page, the "state"
// events, and the way out. A host adds only its transport: lines on
// stdin/stdout, or a web view. Main loop only.
class AppCore {
 public:
  // How long running work gets to end once quitting has begun.
  static constexpr std::chrono::seconds kWindDown{5};

  AppCore(const Environment& environment, EngineServices services, Desktop& desktop);
  ~AppCore();
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  // Connects the page's end and starts sending state.
  void start(BridgeHost& host);
  // One request from the page; ignored (and so answered as lost) once quitting has begun.
  void handle(const Json& message, Reply reply);

  // Quits in two phases: no new work is taken and every running task is
  // cancelled; then the loop runs on until they have ended and cleaned up
  // after themselves (a download's temporary file) and every request taken
  // before has been answered, or `bound` has passed.
  // `finished` runs once, on the main loop. A second call does nothing.
  void shutDown(std::function<void()> finished, std::chrono::milliseconds bound = kWindDown);
  bool stopping() const {
    loopOnly_.check();
    return stopping_;
  }

  Engine& engine() {
    loopOnly_.check();
    return engine_;
  }
  // An event for the page; nothing before start() or while quitting.
  void emit(const std::string& name, const Json& payload);

 private:
  MainLoopOnly loopOnly_;
  // Whether work taken before quitting has yet to end.
  bool busy() const;
  // Ends the quit once nothing is left to wait for or its time is up.
  void checkWindDown();

  // Requests taken and not yet answered. Shared with their replies, which
  // may outlive this object.
  struct Pending {
    std::size_t unanswered = 0;
    // Set while quitting, and cleared with this object.
    std::function<void()> lastAnswered;
  };

  MainLoop& loop_;
  Engine engine_;
  Desktop& desktop_;
  std::optional<Bridge> bridge_;
  bool stopping_ = false;
  std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
  std::function<void()> finished_;
  std::chrono::steady_clock::time_point deadline_;
  Timer windDown_;
};

}  // namespace lokka
