#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace lokka::test {

inline constexpr uid_t kNobody = 65534;

// Runs `check` where file permissions apply: directly for an ordinary user,
// in a child that has become "nobody" when the tests run as root (root reads
// everything). The child reports only through its exit status. `give` lists
// paths the child must own to work in them.
inline bool asUnprivileged(const std::function<bool()>& check,
                           const std::vector<std::filesystem::path>& give = {}) {
  if (::geteuid() != 0) {
    return check();
  }
  for (const auto& path : give) {
    if (::chown(path.c_str(), kNobody, kNobody) != 0) {
      return false;
    }
  }
  const pid_t child = ::fork();
  if (child == 0) {
    const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
    ::_exit(dropped && check() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace lokka::test
