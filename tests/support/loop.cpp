/*
 * Helpers that wait for a condition, either by pumping the default GLib main context
 * (runLoopUntil, runLoopFor) or by plain sleeping and re-checking (waitFor), each giving up once a
 * steady-clock deadline passes.
 */
#include "support/loop.h"

#include <glib.h>

#include <thread>

namespace lokka::test {

bool runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // A wake-up source bounds each blocking iteration so the deadline is seen.
  guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = done();
  // done is checked once before any iteration, so a condition that already holds returns at once;
  // the deadline is only compared between iterations.
  while (!held && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    held = done();
  }
  g_source_remove(tick);
  return held;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void runLoopFor(std::chrono::milliseconds duration) {
  // A condition that never holds turns runLoopUntil into a fixed-length run, and its false result
  // is dropped.
  runLoopUntil([] { return false; }, duration);
}

}  // namespace lokka::test
