/*
 * Checks the GLib-backed main loop. Tasks posted from any thread run on the thread driving the
 * loop, in the order they were posted. Background work runs on another thread and hands its result
 * back to the main thread. Spawned tasks run at the same time rather than queueing behind a
 * blocked one. Timers fire once, or repeatedly until their handle is reset or destroyed. The loop
 * is driven only through the runLoopUntil and runLoopFor helpers.
 */
#include "platform/main_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "support/loop.h"

namespace lokka {
namespace {

using namespace std::chrono_literals;

TEST(PlatformMainLoop, PostedTasksRunInOrderOnTheMainThread) {
  GlibMainLoop loop;
  std::vector<int> order;
  auto mainThread = std::this_thread::get_id();
  bool allOnMain = true;
  std::thread other([&] {
    for (int i = 0; i < 100; ++i) {
      loop.post([&, i] {
        allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
        order.push_back(i);
      });
    }
  });
  other.join();
  // All 100 posts were made before the loop ran at all, so every task here is drained from the
  // queue afterwards.
  ASSERT_TRUE(test::runLoopUntil([&] { return order.size() == 100; }));
  EXPECT_TRUE(allOnMain);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(order[i], i);
  }
}

TEST(PlatformMainLoop, BackgroundWorkHandsItsResultToTheMainThread) {
  GlibMainLoop loop;
  auto mainThread = std::this_thread::get_id();
  std::thread::id workedOn;
  std::optional<int> result;
  bool doneOnMain = false;
  loop.background(
      [&] {
        workedOn = std::this_thread::get_id();
        return 42;
      },
      [&](int value) {
        doneOnMain = std::this_thread::get_id() == mainThread;
        result = value;
      });
  ASSERT_TRUE(test::runLoopUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, 42);
  EXPECT_NE(workedOn, mainThread);
  EXPECT_TRUE(doneOnMain);
}

TEST(PlatformMainLoop, WhatWorkPostsBackAsTheLoopEndsIsFreedUnrun) {
  // The work ends while the loop is being destroyed: its result and the
  // closure that would hand it over are posted but never run, and must
  // still be freed.
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  // The completion closure holds the only other reference to the token. Once the local copy is
  // reset, the weak pointer can expire only when that closure is destroyed.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  bool handed = false;
  {
    GlibMainLoop loop;
    loop.background(
        [&] {
          started = true;
          while (!release) {
            std::this_thread::sleep_for(1ms);
          }
          return 1;
        },
        [&, token](int) { handed = true; });
    token.reset();
    while (!started) {
      std::this_thread::sleep_for(1ms);
    }
    // The work is let go only at the end of the loop's scope, so its completion is posted as the
    // loop goes away rather than run by it.
    release = true;
  }
  EXPECT_FALSE(handed);
  EXPECT_TRUE(watch.expired()) << "the posted closure outlived the loop";
}

TEST(PlatformMainLoop, BlockedBackgroundTasksDoNotHoldUpOthers) {
  GlibMainLoop loop;
  std::atomic<bool> release{false};
  std::atomic<int> finished{0};
  // Four tasks that wait for a fifth: they can only finish if all run at once.
  for (int i = 0; i < 4; ++i) {
    loop.spawn([&] {
      while (!release) {
        std::this_thread::sleep_for(1ms);
      }
      ++finished;
    });
  }
  // If spawn queued tasks one behind another, the four waiters would hold every slot and this
  // release would never run, so the wait would fail after 5 s.
  loop.spawn([&] { release = true; });
  ASSERT_TRUE(test::runLoopUntil([&] { return finished == 4; }, 5s));
}

TEST(PlatformMainLoop, TimerFiresOnceAndDroppedTimerNever) {
  GlibMainLoop loop;
  int fired = 0;
  int dropped = 0;
  Timer keep = loop.after(20ms, [&] { ++fired; });
  {
    // Destroying the handle before the loop runs cancels the timer.
    Timer gone = loop.after(20ms, [&] { ++dropped; });
  }
  test::runLoopFor(150ms);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(dropped, 0);
  keep.reset();  // after it fired: must be harmless
}

TEST(PlatformMainLoop, RepeatingTimerRepeatsUntilDropped) {
  GlibMainLoop loop;
  int ticks = 0;
  Timer timer = loop.every(10ms, [&] { ++ticks; });
  ASSERT_TRUE(test::runLoopUntil([&] { return ticks >= 3; }, 2s));
  timer.reset();
  int seen = ticks;
  // 60 ms is six 10 ms periods, enough for several more ticks had the reset not stopped the timer.
  test::runLoopFor(60ms);
  EXPECT_EQ(ticks, seen);
}

TEST(PlatformMainLoop, TimerMayDropItselfWhileFiring) {
  GlibMainLoop loop;
  Timer timer;
  int fired = 0;
  timer = loop.after(5ms, [&] {
    ++fired;
    // The handle is reset from inside its own callback, while the timer is still firing.
    timer.reset();
  });
  ASSERT_TRUE(test::runLoopUntil([&] { return fired == 1; }, 2s));
}

}  // namespace
}  // namespace lokka
