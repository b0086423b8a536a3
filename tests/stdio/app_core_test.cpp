/*
 * Tests how AppCore shuts down. A fixture builds the core from sandboxed engine parts, a desktop
 * that does nothing and a host that records event names, starts it, and sends requests through
 * handle, collecting each reply. The tests check that shutDown cancels running tasks, turns away
 * later requests, and waits both for tasks and for the answers of earlier requests. They also
 * check that it ends after its time bound when work ignores the cancel, and that it calls back at
 * once when nothing runs.
 */
#include "shell/app_core.h"

#include <gtest/gtest.h>

#include "platform/desktop.h"
#include "support/engine_services.h"
#include "support/loop.h"
#include "support/sandbox.h"

namespace lokka {
namespace {

using namespace std::chrono_literals;

class NoDesktop final : public Desktop {
 public:
  void open(const std::string&) override {}
  void reveal(const std::vector<std::string>&) override {}
  FileApps appsFor(const std::string&) override { return {}; }
  bool openWith(const std::string&, const std::string&) override { return false; }
};

class RecordingHost final : public BridgeHost {
 public:
  void deliverEvent(const std::string& name, const Json&) override { events.push_back(name); }
  void setDarkTheme(bool) override {}
  std::vector<std::string> events;
};

class StdioAppCore : public ::testing::Test {
 protected:
  // The core is started against the recording host here, so every test begins with a started core
  // whose events land in host.events.
  StdioAppCore() : core(parts.environment(sandbox), parts.services(), desktop) { core.start(host); }
  std::vector<Result<Json>> send(const Json& message) {
    std::vector<Result<Json>> replies;
    // send returns only the replies given before handle returns; the listing test calls handle
    // itself because its answer comes later, from a worker.
    core.handle(message, Reply([&](const Result<Json>& outcome) { replies.push_back(outcome); }));
    return replies;
  }

  test::Sandbox sandbox;
  test::EngineParts parts;
  NoDesktop desktop;
  RecordingHost host;
  // Declared last, so it is built after the sandbox, parts, desktop and host it is given, and
  // destroyed before them.
  AppCore core;
};

TEST_F(StdioAppCore, ShutDownTakesNoMoreWorkAndEndsOnceTheTasksHaveEnded) {
  auto state = send({{"method", "set"}, {"args", {{"key", "hidden"}, {"value", true}}}});
  ASSERT_EQ(state.size(), 1u);
  ASSERT_TRUE(test::runLoopUntil([&] { return !host.events.empty(); }));
  EXPECT_EQ(host.events.front(), "state");

  auto task = core.engine().tasks().add("upload", "a", 1);
  int finished = 0;
  core.shutDown([&] { ++finished; }, 60s);
  EXPECT_TRUE(task.box->isCancelled()) << "the running task is told to stop";
  // A second shutDown while the first is under way: the final count of 1 shows its callback is
  // never run.
  core.shutDown([&] { finished += 100; });
  // A request from now on is not run; its reply says it was cut off.
  auto refused = send({{"method", "state"}});
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_FALSE(refused[0]);
  test::runLoopFor(100ms);
  EXPECT_EQ(finished, 0) << "waits while the task's worker runs";
  // Ending the cancelled task is what lets the first shutDown call back.
  core.engine().tasks().finish(task.id, Error::cancelled());
  ASSERT_TRUE(test::runLoopUntil([&] { return finished != 0; }));
  EXPECT_EQ(finished, 1);
}

TEST_F(StdioAppCore, ShutDownEndsAfterItsBoundWhenWorkIgnoresTheCancel) {
  core.engine().tasks().add("upload", "stubborn", 1);
  bool finished = false;
  core.shutDown([&] { finished = true; }, 200ms);
  ASSERT_TRUE(test::runLoopUntil([&] { return finished; }));
  // The bound ends the wait even though the engine still reports a task running.
  EXPECT_TRUE(core.engine().running());
}

TEST_F(StdioAppCore, ShutDownWaitsForTheAnswersOfRequestsTakenBefore) {
  // A listing runs on a worker: its answer arrives after the quit has begun,
  // as when a script writes one request and closes its end at once.
  std::vector<Result<Json>> replies;
  core.handle({{"method", "fs.list"}, {"args", {{"path", sandbox.path().string()}}}},
              Reply([&](const Result<Json>& outcome) { replies.push_back(outcome); }));
  bool finished = false;
  core.shutDown([&] { finished = true; }, 60s);
  EXPECT_FALSE(finished);
  ASSERT_TRUE(test::runLoopUntil([&] { return !replies.empty(); }));
  EXPECT_TRUE(finished) << "the last answer ends the quit, not a later check";
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0]) << (replies[0] ? "" : replies[0].error().message);
}

TEST_F(StdioAppCore, ShutDownWithNothingRunningEndsAtOnce) {
  bool finished = false;
  core.shutDown([&] { finished = true; });
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace lokka
