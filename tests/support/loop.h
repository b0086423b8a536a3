#pragma once

#include <chrono>
#include <functional>

namespace lokka::test {

// Runs the process's main context until `done` holds or `timeout` passes;
// returns whether it held.
bool runLoopUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Runs the main context for `duration`.
void runLoopFor(std::chrono::milliseconds duration);

}  // namespace lokka::test
