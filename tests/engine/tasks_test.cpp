/*
 * Tests the task registry behind engine.tasks(). Tasks are listed newest first and hold the
 * inhibitor while any is active. They end as done, error or cancelled, and leave the list after a
 * delay. The fixture builds the engine on a ManualClockLoop, so timers fire only when the test
 * advances time, and counts calls to engine.changed. published advances 100 ms to let the
 * coalesced notification fire, then returns how many notifications arrived since it was last
 * called.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "support/engine_services.h"
#include "support/loop.h"
#include "support/manual_clock_loop.h"
#include "support/sandbox.h"

namespace lokka {
namespace {

using namespace std::chrono_literals;

class EngineTasks : public ::testing::Test {
 protected:
  // The manual clock is passed as the engine's loop, so every timer the engine sets runs on test
  // time; the callback is set in the body, after all fields, including changes, exist.
  EngineTasks()
      : engine(parts.environment(sandbox),
               EngineServices{clock, parts.login, parts.secrets, parts.inhibitor, parts.clients}) {
    engine.changed = [this] { ++changes; };
  }
  // Returns nullptr once an id has left the list; tests use this to check removal.
  const TaskInfo* find(const std::string& id) const {
    for (const auto& task : engine.tasks().list()) {
      if (task.id == id) {
        return &task;
      }
    }
    return nullptr;
  }
  // Lets the coalesced state notification fire.
  int published() {
    clock.advance(100ms);
    // Reads the count and resets it, so each call sees only the notifications since the one
    // before.
    return std::exchange(changes, 0);
  }

  test::Sandbox sandbox;
  test::EngineParts parts;
  test::ManualClockLoop clock;
  Engine engine;
  int changes = 0;
};

TEST_F(EngineTasks, NewestFirstAndTheActivityHeldWhileAnyRuns) {
  auto first = engine.tasks().add("upload", "a.txt", 10);
  auto second = engine.tasks().add("download", "b", 0);
  ASSERT_EQ(engine.tasks().list().size(), 2u);
  EXPECT_EQ(engine.tasks().list()[0].id, second.id);
  // A new task starts at done 0 with its given total and status "active".
  EXPECT_EQ(engine.tasks().list()[1], (TaskInfo{first.id, "upload", "a.txt", 0, 10, "active", ""}));
  EXPECT_EQ(parts.inhibitor.held, 1);
  EXPECT_EQ(parts.inhibitor.reasons, std::vector<std::string>{"Передача файлов"});
  // The two adds within one 100 ms window coalesce into a single notification.
  EXPECT_EQ(published(), 1);

  // Finishing without an error sets done to the total, 10 here, and the inhibitor is released only
  // when the last active task ends.
  engine.tasks().finish(first.id, std::nullopt);
  EXPECT_EQ(parts.inhibitor.held, 1) << "the second still runs";
  engine.tasks().finish(second.id, Error::failure("Нет связи с сервером"));
  EXPECT_EQ(parts.inhibitor.held, 0);
  EXPECT_EQ(*find(first.id), (TaskInfo{first.id, "upload", "a.txt", 10, 10, "done", ""}));
  EXPECT_EQ(find(second.id)->status, "error");
  EXPECT_EQ(find(second.id)->error, "Нет связи с сервером");
  EXPECT_EQ(published(), 1);

  Json state = engine.snapshot();
  // The snapshot lists the same newest-first order, so index 1 is the first task, and it adds a
  // retryIn field set to 0.
  EXPECT_EQ(state["tasks"][1], (Json{{"id", first.id},
                                     {"kind", "upload"},
                                     {"title", "a.txt"},
                                     {"done", 10},
                                     {"total", 10},
                                     {"status", "done"},
                                     {"error", ""},
                                     {"retryIn", 0}}));
}

TEST_F(EngineTasks, CancelIsSeenOnlyWhenTheWorkerEnds) {
  struct Case {
    const char* name;
    bool pressCancel;
    Error error;
    const char* status;
  };
  // The status is decided at finish. Any error after cancel counts as cancelled, even a network
  // failure. A cancelled error counts as cancelled without the button, and only a plain failure
  // becomes "error".
  const Case cases[] = {
      {"cancelled request", true, Error::cancelled(), "cancelled"},
      {"network error after cancel", true, Error::failure("Нет связи с сервером"), "cancelled"},
      {"cancellation without the button", false, Error::cancelled(), "cancelled"},
      {"plain failure", false, Error::failure("Сервер ответил 500"), "error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto task = engine.tasks().add("upload", c.name, 100);
    engine.tasks().progress(task.id, 40);
    if (c.pressCancel) {
      engine.tasks().cancel(task.id);
      EXPECT_TRUE(task.box->isCancelled()) << c.name;
      // Cancel only sets the task's box flag; the status stays active until the worker calls
      // finish.
      EXPECT_EQ(find(task.id)->status, "active") << c.name;
    }
    engine.tasks().finish(task.id, c.error);
    EXPECT_EQ(find(task.id)->status, c.status) << c.name;
    EXPECT_EQ(find(task.id)->error, c.error.message) << c.name;
    // A failed or cancelled task keeps its last progress (40) rather than jumping to its total.
    EXPECT_EQ(find(task.id)->done, 40) << c.name;
  }
}

TEST_F(EngineTasks, FinishedTasksLeaveTheListTwentySecondsLater) {
  auto done = engine.tasks().add("upload", "a", 1);
  auto running = engine.tasks().add("upload", "b", 1);
  engine.tasks().finish(done.id, std::nullopt);
  published();
  // After 19 s the finished task is still listed; at 20 s it leaves, while the running one stays.
  clock.advance(19s);
  EXPECT_TRUE(find(done.id));
  clock.advance(1s);
  EXPECT_FALSE(find(done.id));
  EXPECT_TRUE(find(running.id)) << "a running task stays";
  // The removal itself notifies the page once.
  EXPECT_EQ(published(), 1);
}

TEST_F(EngineTasks, DismissingARunningTaskStillReleasesItsWorkWhenItEnds) {
  auto task = engine.tasks().add("download", "big", 0);
  // Dismissing removes the task from the list and the snapshot, but the inhibitor stays held until
  // the worker calls finish.
  engine.tasks().dismiss(task.id);
  EXPECT_TRUE(engine.tasks().list().empty());
  EXPECT_EQ(parts.inhibitor.held, 1);
  EXPECT_TRUE(engine.snapshot()["tasks"].empty());
  engine.tasks().finish(task.id, std::nullopt);
  EXPECT_EQ(parts.inhibitor.held, 0) << "the activity is not held forever";
  EXPECT_TRUE(engine.tasks().list().empty());
  // And the box is gone: a later cancel finds nothing to set.
  engine.tasks().cancel(task.id);
}

TEST_F(EngineTasks, UnknownIdsChangeNothing) {
  auto task = engine.tasks().add("upload", "a", 5);
  published();
  engine.tasks().cancel("nope");
  engine.tasks().progress("nope", 3);
  engine.tasks().total("nope", 3);
  engine.tasks().finish("nope", std::nullopt);
  // Unknown ids cause no notification; dismiss is checked apart, through the list and the task's
  // fields.
  EXPECT_EQ(published(), 0);
  engine.tasks().dismiss("nope");
  EXPECT_EQ(engine.tasks().list().size(), 1u);
  EXPECT_EQ(*find(task.id), (TaskInfo{task.id, "upload", "a", 0, 5, "active", ""}));
  EXPECT_FALSE(task.box->isCancelled());
}

TEST_F(EngineTasks, ProgressBurstsPublishOncePerTenthOfASecond) {
  auto task = engine.tasks().add("upload", "a", 1000);
  published();
  // 500 progress updates and a new total within one window yield a single notification carrying
  // the last values.
  for (int i = 1; i <= 500; ++i) {
    engine.tasks().progress(task.id, i);
  }
  engine.tasks().total(task.id, 2000);
  EXPECT_EQ(published(), 1);
  EXPECT_EQ(find(task.id)->done, 500);
  // The total may grow after the task was added.
  EXPECT_EQ(find(task.id)->total, 2000);
}

}  // namespace
}  // namespace lokka
