#include "platform/main_loop_only.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace lokka {
namespace {

std::atomic<int> caught{0};
std::string caughtIn;

void count(const MainLoopOnly::CallSite& where) {
  caughtIn = where.function;
  ++caught;
}

void touch(const MainLoopOnly& guard) { guard.check(); }

// A call from another thread is caught and named; calls from the owner's thread pass.
TEST(MainLoopOnly, CatchesACallFromAnotherThread) {
  MainLoopOnly::Handler before = MainLoopOnly::setHandler(&count);
  caught = 0;
  MainLoopOnly guard;
  touch(guard);
  EXPECT_EQ(caught, 0);
  std::thread([&] { touch(guard); }).join();
  EXPECT_EQ(caught, 1);
  EXPECT_NE(caughtIn.find("touch"), std::string::npos) << caughtIn;
  MainLoopOnly::setHandler(before);
}

}  // namespace
}  // namespace lokka
