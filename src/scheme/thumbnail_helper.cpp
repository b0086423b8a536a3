#include "scheme/thumbnail_helper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "common/unique_fd.h"

extern char** environ;

namespace lokka {

namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point end) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(std::min<long long>(left, 60'000)) : 0;
}

// Ready to read before `end`; false on the deadline or an error.
bool awaitReadable(int fd, Clock::time_point end) {
  for (;;) {
    const int wait = millisecondsUntil(end);
    if (wait == 0) {
      return false;
    }
    pollfd watched{fd, POLLIN, 0};
    const int ready = ::poll(&watched, 1, wait);
    if (ready > 0) {
      return true;
    }
    if (ready < 0 && errno != EINTR) {
      return false;
    }
  }
}

pid_t spawnHelper(const ThumbnailHelper& helper, int image, int output, int pixels) {
  std::string program = helper.program.string();
  std::string size = std::to_string(pixels);
  char* argv[] = {program.data(), size.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, image, 0);
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  // The loaders' warnings name nothing the window could use.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Nothing else of the window's (its sockets among them) reaches the helper.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // The window ignores these; the helper ends on them as a plain program does.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

}  // namespace

ThumbnailHelper ThumbnailHelper::besideProgram() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return ThumbnailHelper{(error ? std::filesystem::path() : self.parent_path()) / kProgram};
}

HelperRun runThumbnailHelper(const ThumbnailHelper& helper, int fd, int pixels) {
  HelperRun run;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return run;
  }
  UniqueFd output(ends[0]);
  UniqueFd input(ends[1]);
  const Clock::time_point end = Clock::now() + helper.deadline;
  const pid_t pid = spawnHelper(helper, fd, input.get(), pixels);
  input.reset();
  if (pid < 0) {
    return run;
  }
  run.started = true;
  // Its exit can then be awaited with the deadline too.
  UniqueFd exit(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  // A preview never needs more than four bytes a pixel.
  const std::size_t bound = std::size_t{4} * pixels * pixels + (std::size_t{1} << 20);
  std::string png;
  bool whole = false;
  std::array<char, std::size_t{64} << 10> buffer;
  while (!whole && png.size() <= bound && awaitReadable(output.get(), end)) {
    const ssize_t count = ::read(output.get(), buffer.data(), buffer.size());
    if (count < 0 && errno != EINTR) {
      break;
    }
    whole = count == 0;
    png.append(buffer.data(), static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
  }
  output.reset();

  // A helper that closed its output is ending; one that did not, or takes
  // longer than the deadline to end, is killed. Without a descriptor for its
  // exit (a kernel before 5.3) the end of its output has to do.
  const bool ending = whole && png.size() <= bound && (!exit || awaitReadable(exit.get(), end));
  if (!ending) {
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.peakKilobytes = usage.ru_maxrss;
  if (ending && WIFEXITED(status) && WEXITSTATUS(status) == 0 && png.size() > kPngSignature.size() &&
      std::string_view(png).substr(0, kPngSignature.size()) == kPngSignature) {
    run.png = std::move(png);
  }
  return run;
}

}  // namespace lokka
