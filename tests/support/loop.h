#pragma once

#include <chrono>
#include <functional>

namespace lokka::test {

// Runs the process's main context until `done` holds or `timeout` passes;
// returns whether it held.
bool runLoopUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Checks `done` every few milliseconds, without running any loop, until it
// holds or `timeout` passes; returns whether it held. For waiting on another
// process or thread.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Runs the main context for `duration`.
void runLoopFor(std::chrono::milliseconds duration);

}  // namespace lokka::test
