/*
 * Checks the bounded worker pool. There is a cap on threads overall, and a cap for each named
 * group so that one group cannot take every thread. A queue limit for each group makes run refuse
 * at once. Idle threads end and are made again when needed. Destruction waits for running tasks
 * and discards queued ones, and settle waits, with a time bound, for all work. The Gate holds
 * tasks inside the pool and records the most running together. The last test checks that spawned
 * jobs do not hold back background results on the main loop.
 */
#include "platform/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/main_loop.h"
#include "support/loop.h"

namespace lokka {
namespace {

using namespace std::chrono_literals;

// A gate that blocked tasks wait at until it opens; counts who is inside.
// Declared before the pool, so that a failed test opens it before the pool
// waits for its tasks.
struct Gate {
  ~Gate() { open = true; }

  std::atomic<bool> open{false};
  std::atomic<int> inside{0};
  std::atomic<int> mostInside{0};
  std::atomic<int> passed{0};

  std::function<void()> task() {
    return [this] {
      // The compare-and-swap loop raises mostInside to the new count. A failed exchange reloads
      // most, and the loop stops once another thread has already recorded as many or more.
      const int now = ++inside;
      int most = mostInside.load();
      while (now > most && !mostInside.compare_exchange_weak(most, now)) {
      }
      while (!open) {
        std::this_thread::sleep_for(1ms);
      }
      --inside;
      ++passed;
    };
  }
};

// Polls every 2 ms and returns false once the deadline passes, so a hang becomes a failed
// assertion instead of a stuck test.
bool waitFor(const std::function<bool()>& holds, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(PlatformWorkerPool, ManyBlockedTasksNeverTakeMoreThreadsThanTheBound) {
  Gate gate;
  // With waiting at zero all 200 runs are accepted although only four can run at once, so zero
  // sets no queue limit here.
  WorkerPool pool({.threads = 4, .perGroup = 4, .waiting = 0});
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(pool.run(gate.task()));
  }
  ASSERT_TRUE(waitFor([&] { return gate.inside == 4; }));
  EXPECT_EQ(pool.threads(), 4u);
  gate.open = true;
  ASSERT_TRUE(waitFor([&] { return gate.passed == 200; }));
  // A peak of 4 shows the 196 queued tasks started only as threads freed up, never beyond the
  // bound.
  EXPECT_EQ(gate.mostInside, 4);
}

TEST(PlatformWorkerPool, AStalledGroupLeavesThreadsForTheOthers) {
  Gate stalled;
  WorkerPool pool({.threads = 8, .perGroup = 2, .waiting = 0});
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(pool.run(stalled.task(), "server A"));
  }
  std::atomic<int> others{0};
  for (int i = 0; i < 20; ++i) {
    // Odd tasks go to group B and even ones to the empty-named group. All of them finish while
    // group A holds its two of the eight threads.
    ASSERT_TRUE(pool.run([&] { ++others; }, i % 2 ? "server B" : ""));
  }
  ASSERT_TRUE(waitFor([&] { return others == 20; }));
  EXPECT_EQ(stalled.mostInside, 2);
  stalled.open = true;
  ASSERT_TRUE(waitFor([&] { return stalled.passed == 50; }));
  EXPECT_EQ(stalled.mostInside, 2);
}

TEST(PlatformWorkerPool, IdleThreadsEnd) {
  Gate gate;
  // idle is how long a thread with nothing to do lingers before it ends; 30 ms lets the count fall
  // to zero quickly.
  WorkerPool pool({.threads = 6, .perGroup = 6, .waiting = 0, .idle = 30ms});
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(pool.run(gate.task()));
  }
  ASSERT_TRUE(waitFor([&] { return gate.inside == 6; }));
  EXPECT_EQ(pool.threads(), 6u);
  gate.open = true;
  ASSERT_TRUE(waitFor([&] { return pool.threads() == 0; }));
  // And the pool still works after all its threads are gone.
  std::atomic<bool> ran{false};
  ASSERT_TRUE(pool.run([&] { ran = true; }));
  EXPECT_TRUE(waitFor([&] { return ran.load(); }));
}

TEST(PlatformWorkerPool, AFullQueueRefusesItsGroupOnlyAndDropsTheTaskAtOnce) {
  Gate gate;
  WorkerPool pool({.threads = 2, .perGroup = 1, .waiting = 3});
  ASSERT_TRUE(pool.run(gate.task(), "stalled"));
  ASSERT_TRUE(waitFor([&] { return gate.inside == 1; }));
  // One stalled task runs (perGroup 1) and these three fill the group's queue (waiting 3), so the
  // next run for this group finds no room.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(pool.run(gate.task(), "stalled"));
  }
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  bool ran = false;
  EXPECT_FALSE(pool.run([held = std::move(held), &ran] { ran = true; }, "stalled"));
  // What the refused task held is released before run returns, on this thread.
  EXPECT_TRUE(watch.expired());
  // Another group is still served.
  std::atomic<bool> other{false};
  ASSERT_TRUE(pool.run([&] { other = true; }, "other"));
  EXPECT_TRUE(waitFor([&] { return other.load(); }));
  gate.open = true;
  ASSERT_TRUE(waitFor([&] { return gate.passed == 4; }));
  // The refused task never runs, even after its group drains.
  EXPECT_FALSE(ran);
}

TEST(PlatformWorkerPool, DestroyingWaitsForRunningTasksAndDropsWaitingOnes) {
  std::atomic<int> finished{0};
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  {
    // With one thread, the second task waits in the queue behind the first, which is still
    // sleeping when the pool is destroyed.
    WorkerPool pool({.threads = 1, .perGroup = 1, .waiting = 0});
    std::atomic<bool> started{false};
    ASSERT_TRUE(pool.run([&] {
      started = true;
      std::this_thread::sleep_for(30ms);
      ++finished;
    }));
    ASSERT_TRUE(pool.run([held = std::move(held), &finished] { finished += 100; }));
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
  }
  // 1, not 101: the running task finished and the queued one was discarded, and the weak pointer
  // shows its captures were freed.
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(watch.expired());
}

TEST(PlatformWorkerPool, SettleWaitsForRunningAndWaitingTasksUpToItsBound) {
  Gate gate;
  WorkerPool pool({.threads = 1, .perGroup = 1, .waiting = 0});
  // An empty pool settles at once, even with a zero bound.
  EXPECT_TRUE(pool.settle(0ms));
  ASSERT_TRUE(pool.run(gate.task()));
  ASSERT_TRUE(pool.run(gate.task()));
  // One task holds the only thread and the other waits behind it, so 20 ms is not enough.
  EXPECT_FALSE(pool.settle(20ms));
  gate.open = true;
  EXPECT_TRUE(pool.settle(10s));
  EXPECT_EQ(gate.passed, 2);
}

TEST(PlatformMainLoopLanes, JobsDoNotStarveRequests) {
  Gate jobs;
  GlibMainLoop loop;
  for (int i = 0; i < 40; ++i) {
    loop.spawn(jobs.task());
  }
  std::optional<int> answer;
  loop.background([] { return 7; }, [&](int value) { answer = value; });
  EXPECT_TRUE(test::runLoopUntil([&] { return answer.has_value(); }));
  // No more than eight jobs ran together while the background answer came through, so jobs take a
  // bounded share and the result was not queued behind all forty.
  EXPECT_LE(jobs.mostInside, 8);
  jobs.open = true;
  ASSERT_TRUE(waitFor([&] { return jobs.passed == 40; }));
}

}  // namespace
}  // namespace lokka
