/*
 * Takes a non-blocking exclusive flock on a regular file, reports busy or an errno through
 * Attempt, and wraps the descriptor in a RunLock on success.
 */
#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace lokka {

RunLock::Attempt RunLock::take(const std::filesystem::path& path) {
  Attempt attempt;
  // Non-blocking: a pipe put in its place must not hold the caller.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd) {
    attempt.error = errno;
    return attempt;
  }
  struct stat info {};
  // O_NOFOLLOW refuses links; this check refuses anything else that is not regular, such as a pipe
  // or a device.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    attempt.error = EINVAL;
    return attempt;
  }
  int taken = 0;
  do {
    taken = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (taken != 0 && errno == EINTR);
  if (taken != 0) {
    if (errno == EWOULDBLOCK) {
      attempt.busy = true;
    } else {
      attempt.error = errno;
    }
    return attempt;
  }
  // The descriptor moves into the lock; closing it releases the flock.
  attempt.lock = RunLock(std::move(fd));
  return attempt;
}

}  // namespace lokka
