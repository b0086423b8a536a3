/*
 * Keeps the off-loop handler in an atomic so tests can swap it from any thread; a null handler
 * restores the default, which prints the call site and aborts.
 */
#include "platform/main_loop_only.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace lokka {

namespace {

void abortOffLoop(const MainLoopOnly::CallSite& where) {
  std::fprintf(stderr, "%s:%u: %s called off the main loop\n", where.file, where.line, where.function);
  std::abort();
}

std::atomic<MainLoopOnly::Handler> handler{&abortOffLoop};

}  // namespace

MainLoopOnly::Handler MainLoopOnly::setHandler(Handler next) {
  return handler.exchange(next ? next : &abortOffLoop);
}

void MainLoopOnly::offLoop(const CallSite& where) { handler.load()(where); }

}  // namespace lokka
