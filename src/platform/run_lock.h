#pragma once

#include <filesystem>
#include <utility>

#include "common/unique_fd.h"

namespace lokka {

// An exclusive lock on a file that lasts as long as the object, taken with
// flock(2): the kernel lets it go when the process dies, so a crash never
// leaves a stale lock behind. Other processes, and other opens of the same
// file in this one, are refused while it is held.
class RunLock {
 public:
  RunLock() = default;

  // Never waits. The file is made (mode 600) when missing; a link or anything
  // but a regular file standing there is refused. `taken` false: someone holds it.
  struct Attempt;
  static Attempt take(const std::filesystem::path& path);

  explicit operator bool() const { return static_cast<bool>(fd_); }

 private:
  explicit RunLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

struct RunLock::Attempt {
  RunLock lock;       // empty unless taken
  bool busy = false;  // another holder has it
  int error = 0;      // errno when it could not be tried at all
};

}  // namespace lokka
