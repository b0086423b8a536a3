#pragma once

#include <cstdint>

namespace lokka {

// What a helper process that reads hostile input gives up before reading it.
struct ConfinementLimits {
  std::uint64_t addressSpaceBytes = 0;  // 0: no memory limit
  unsigned cpuSeconds = 0;              // 0: no processor-time limit
};

// What took effect.
struct Confined {
  bool memoryLimited = false;
  // A network namespace of its own, with nothing but a loopback that is down.
  bool ownNetwork = false;
  // A system call filter: no socket can be made, no process traced.
  bool filtered = false;
};

// Confines the calling process for the rest of its life, and every program it
// runs: the limits, no core dump, no file written (a pipe still is), a network
// of its own where the kernel lets an ordinary user make one, and the system
// call filter. Call it while the process has one thread. A sanitizer build
// keeps its address space: the sanitizers reserve terabytes of it.
Confined confineProcess(const ConfinementLimits& limits);

}  // namespace lokka
